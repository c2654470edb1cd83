#include "platform/input_rules.h"

#include <algorithm>
#include <cmath>

namespace clipmill {

namespace {

constexpr double WheelUnitsLimit = InputRules::WheelUnitsPerNotch * 1000.0;

}  // namespace

void InputRules::KeyDown(int scanCode) {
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

void InputRules::KeyUp(int scanCode) {
    if (!Valid(scanCode)) {
        return;
    }
    Key& key = Keys_[static_cast<std::size_t>(scanCode)];
    if (key.Held && !key.ReleasePending) {
        key.ReleasePending = true;
        ++PendingCount_;
    }
}

void InputRules::FocusLost() {
    Keys_.fill(Key{});
    PendingCount_ = 0;
    ForgetMouse();
}

void InputRules::WheelTurned(double units) {
    if (!std::isfinite(units)) {
        return;
    }
    WheelUnits_ = std::clamp(WheelUnits_ + units, -WheelUnitsLimit, WheelUnitsLimit);
}

void InputRules::ButtonsHeld(bool left, bool right, bool middle) {
    Left_ = left;
    Right_ = right;
    Middle_ = middle;
}

void InputRules::ForgetMouse() {
    ButtonsHeld(false, false, false);
    WheelUnits_ = 0;
}

KeyboardState InputRules::PollKeyboard(bool active) {
    const bool taken = CaptureTaken_;
    CaptureTaken_ = false;
    KeyboardState state;
    if (!active) {
        FocusLost();
    }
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
    if (taken) {
        state.Press(Scan::F1);
    }
    return state;
}

MouseState InputRules::PollMouse(bool captured) {
    MouseState state;
    if (!captured) {
        WheelUnits_ = 0;
        return state;
    }
    state.Left = Left_;
    state.Right = Right_;
    state.Middle = Middle_;
    // Whole notches only, towards zero; a fine-grained wheel's remainder waits for the next poll.
    const double notches = std::trunc(WheelUnits_ / WheelUnitsPerNotch);
    state.Wheel = static_cast<int>(notches);
    WheelUnits_ -= notches * WheelUnitsPerNotch;
    return state;
}

}  // namespace clipmill
