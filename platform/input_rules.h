#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/platform.h"

namespace clipmill {

// The input rules that every backend shares, in the way SDL keeps them in its event layer: a backend reports what
// the window system tells it, as it happens, and its polls read the program's snapshots from here. What only a
// backend knows (whether its window is active, whether it holds the pointer, which wheel turns are its own) it says
// at the poll.
class InputRules {
public:
    static constexpr int KeyCount = 256;
    static constexpr int WheelUnitsPerNotch = 120;

    // Window systems report a held key's autorepeat as a release and a press, and not every such pair is flagged
    // as a repeat: a release therefore only takes effect at the next keyboard poll, and a press of the same key
    // arriving before it cancels it, so the pair never reads as a release. Scan codes outside 1..255 are ignored.
    void KeyDown(int scanCode);
    void KeyUp(int scanCode);
    [[nodiscard]] bool ReleasePending() const { return PendingCount_ > 0; }

    // The window lost the keyboard: a key held meanwhile never reports its release. Forgets the keys, the buttons
    // and the wheel.
    void FocusLost();

    // Wheel turn in 1/120 of a notch, positive away from the user; the count is bounded, so that no flood of
    // turns between two polls can overflow it.
    void WheelTurned(double units);
    void ButtonsHeld(bool left, bool right, bool middle);
    // The pointer was captured or released: buttons and turns so far no longer count.
    void ForgetMouse();
    // The window system took the capture away while the program held it (not the program's own release): the
    // next keyboard poll reads F1, the key that frees the mouse, which many keyboards lack. A capture or release
    // by the program before that poll cancels it.
    void CaptureTaken() { CaptureTaken_ = true; }
    void CaptureChanged() { CaptureTaken_ = false; }

    // The keys held now. While the window is not `active` nothing is held and all is forgotten as by FocusLost,
    // but for the F1 of a capture taken away.
    KeyboardState PollKeyboard(bool active);
    // The buttons held and the whole notches turned since the previous poll, the remainder kept for the next;
    // nothing while the mouse is not `captured`, and the turns made meanwhile are dropped.
    MouseState PollMouse(bool captured);

private:
    struct Key {
        bool Held = false;
        bool ReleasePending = false;
    };
    static bool Valid(int scanCode) { return scanCode > 0 && scanCode < KeyCount; }

    std::array<Key, KeyCount> Keys_{};
    int PendingCount_ = 0;
    bool CaptureTaken_ = false;
    double WheelUnits_ = 0;
    bool Left_ = false;
    bool Right_ = false;
    bool Middle_ = false;
};

// The check before a present: whether `frame` differs from `shown`, the backend's copy of the frame on display
// with each pixel in its own form (`convert`), which then holds the new frame. `fresh` says that `shown` was just
// made for a frame of another size, or none: that is a change whatever it holds. The two must have the same
// number of pixels.
template <typename Convert>
bool CopyIfChanged(std::span<const ColourValue> frame, std::span<std::uint32_t> shown, std::size_t rowLength,
                   bool fresh, Convert convert) {
    // Runs once per frame over the whole screen: an unchanged frame is only read, and what differs is written from
    // the first row that does. Each row is compared whole, with plain bit moves that the compiler turns into
    // vector code.
    const std::size_t count = frame.size();
    const std::size_t step = rowLength == 0 ? count : rowLength;
    const ColourValue* source = frame.data();
    std::uint32_t* target = shown.data();
    std::size_t start = 0;
    if (!fresh) {
        for (; start < count; start += step) {
            const std::size_t end = start + step < count ? start + step : count;
            std::uint32_t difference = 0;
            for (std::size_t i = start; i < end; ++i) {
                difference |= target[i] ^ convert(source[i]);
            }
            if (difference != 0) {
                break;
            }
        }
        if (start >= count) {
            return false;
        }
    }
    for (std::size_t i = start; i < count; ++i) {
        target[i] = convert(source[i]);
    }
    return true;
}

}  // namespace clipmill
