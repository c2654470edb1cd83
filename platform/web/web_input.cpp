#include <emscripten.h>

#include <array>
#include <cstdint>

#include "platform/web/web_platform_impl.h"

// The JavaScript below is not C++: the formatter would break it.
// clang-format off
// Both answer 0 and leave `out` alone while nothing may read as held.
EM_JS(int, PageHeldKeys, (std::uint8_t* out, int count),
      { return ClipmillPage.heldKeys(HEAPU8.subarray(out, out + count)); });
EM_JS(int, PageMouseButtons, (int* wheel), {
    const mouse = ClipmillPage.mouse();
    HEAP32[wheel >> 2] = mouse.wheel;
    return mouse.buttons;
});
EM_JS(void, PageCapture, (int on), { ClipmillPage.capture(on !== 0); });
// clang-format on

namespace clipmill::web {

namespace {

// The page reports buttons as the DOM's MouseEvent.buttons does.
constexpr int LeftBit = 1;
constexpr int RightBit = 2;
constexpr int MiddleBit = 4;

}  // namespace

KeyboardState WebPlatform::PollKeyboard() {
    std::array<std::uint8_t, KeyboardState{}.Held.size()> held{};
    KeyboardState state;
    if (PageHeldKeys(held.data(), static_cast<int>(held.size())) == 0) {
        return state;
    }
    for (std::size_t code = 0; code < held.size(); ++code) {
        if (held[code] != 0) {
            state.Held.set(code);
        }
    }
    return state;
}

MouseState WebPlatform::PollMouse() {
    int wheel = 0;
    const int buttons = PageMouseButtons(&wheel);
    MouseState state;
    state.Left = (buttons & LeftBit) != 0;
    state.Right = (buttons & RightBit) != 0;
    state.Middle = (buttons & MiddleBit) != 0;
    state.Wheel = wheel;
    return state;
}

void WebPlatform::CaptureMouse() { PageCapture(1); }

void WebPlatform::ReleaseMouse() { PageCapture(0); }

// A page cannot move the pointer; while captured it is hidden and only its buttons and wheel count.
void WebPlatform::SetMousePosition(int /*x*/, int /*y*/) {}

}  // namespace clipmill::web
