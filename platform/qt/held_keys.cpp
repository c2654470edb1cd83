#include "platform/qt/held_keys.h"

#include <cstddef>

namespace clipmill::qt {

void HeldKeys::Press(int scanCode) {
    if (!Valid(scanCode)) {
        return;
    }
    Key& key = Keys_[static_cast<std::size_t>(scanCode)];
    if (key.ReleasePending) {
        key.ReleasePending = false;
        --PendingCount_;
    }
    key.Held = true;
}

void HeldKeys::Release(int scanCode) {
    if (!Valid(scanCode)) {
        return;
    }
    Key& key = Keys_[static_cast<std::size_t>(scanCode)];
    if (key.Held && !key.ReleasePending) {
        key.ReleasePending = true;
        ++PendingCount_;
    }
}

void HeldKeys::Clear() {
    Keys_.fill(Key{});
    PendingCount_ = 0;
}

KeyboardState HeldKeys::Snapshot() {
    KeyboardState state;
    for (std::size_t code = 0; code < Keys_.size(); ++code) {
        Key& key = Keys_[code];
        if (key.ReleasePending) {
            key.Held = false;
            key.ReleasePending = false;
        }
        if (key.Held) {
            state.Held.set(code);
        }
    }
    PendingCount_ = 0;
    return state;
}

}  // namespace clipmill::qt
