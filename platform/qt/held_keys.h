#pragma once

#include <array>

#include "platform/platform.h"

namespace clipmill::qt {

// Which keys are down, by set-1 scan code, as told by the window system's press and release reports.
// Window systems report a held key's autorepeat as a release and a press stamped with the same time, and not
// every such pair is flagged as a repeat: a release therefore only takes effect at the next Snapshot, and a
// press of the same key arriving before it cancels it, so the pair never reads as a release.
class HeldKeys {
public:
    static constexpr int KeyCount = 256;

    void Press(int scanCode);
    void Release(int scanCode);
    [[nodiscard]] bool ReleasePending() const { return PendingCount_ > 0; }
    // Forgets every key, pending releases included (the window lost the keyboard).
    void Clear();
    // Applies the releases still pending and gives the keys held now.
    KeyboardState Snapshot();

private:
    struct Key {
        bool Held = false;
        bool ReleasePending = false;
    };
    static bool Valid(int scanCode) { return scanCode > 0 && scanCode < KeyCount; }

    std::array<Key, KeyCount> Keys_{};
    int PendingCount_ = 0;
};

}  // namespace clipmill::qt
