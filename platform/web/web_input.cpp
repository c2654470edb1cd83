#include <emscripten.h>

#include <array>

#include "platform/web/web_platform_impl.h"

// The JavaScript below is not C++: the formatter would break it.
// clang-format off
// Moves up to `capacity` of the page's reports, oldest first, as pairs of numbers (what happened, with what), and
// answers how many pairs it moved. A keyboard poll (`keyboard`) also settles the page's wakeups up to now.
EM_JS(int, PageTakeReports, (double* out, int capacity, int keyboard), {
    return ClipmillPage.takeReports(HEAPF64.subarray(out >> 3, (out >> 3) + 2 * capacity), keyboard !== 0);
});
EM_JS(int, PageActive, (), { return ClipmillPage.active() ? 1 : 0; });
EM_JS(int, PageMouseCaptured, (), { return ClipmillPage.mouseCaptured() ? 1 : 0; });
EM_JS(void, PageCapture, (int on), { ClipmillPage.capture(on !== 0); });
// clang-format on

namespace clipmill::web {

namespace {

// The page's reports, as shell.html numbers them.
enum Report {
    KeyDown = 1,
    KeyUp = 2,
    FocusLost = 3,
    WheelTurned = 4,
    ButtonsHeld = 5,
    MouseForgotten = 6,
    CaptureTaken = 7
};
constexpr int ReportsAtOnce = 64;

// The page reports buttons as the DOM's MouseEvent.buttons does.
constexpr int LeftBit = 1;
constexpr int RightBit = 2;
constexpr int MiddleBit = 4;

}  // namespace

void WebPlatform::TakeReports(bool keyboard) {
    alignas(double) std::array<double, 2 * ReportsAtOnce> reports{};
    for (int taken = ReportsAtOnce; taken == ReportsAtOnce;) {
        taken = PageTakeReports(reports.data(), ReportsAtOnce, keyboard ? 1 : 0);
        for (int i = 0; i < taken; ++i) {
            const double value = reports[static_cast<std::size_t>(2 * i + 1)];
            const int whole = static_cast<int>(value);
            switch (static_cast<int>(reports[static_cast<std::size_t>(2 * i)])) {
                case KeyDown:
                    Input_.KeyDown(whole);
                    break;
                case KeyUp:
                    Input_.KeyUp(whole);
                    break;
                case FocusLost:
                    Input_.FocusLost();
                    break;
                case WheelTurned:
                    Input_.WheelTurned(value);
                    break;
                case ButtonsHeld:
                    Input_.ButtonsHeld((whole & LeftBit) != 0, (whole & RightBit) != 0, (whole & MiddleBit) != 0);
                    break;
                case MouseForgotten:
                    Input_.ForgetMouse();
                    break;
                case CaptureTaken:
                    Input_.CaptureTaken();
                    break;
                default:
                    break;
            }
        }
    }
}

KeyboardState WebPlatform::PollKeyboard() {
    TakeReports(true);
    return Input_.PollKeyboard(PageActive() != 0);
}

MouseState WebPlatform::PollMouse() {
    TakeReports(false);
    return Input_.PollMouse(PageMouseCaptured() != 0);
}

void WebPlatform::CaptureMouse() {
    TakeReports(false);
    Input_.CaptureChanged();
    PageCapture(1);
}

void WebPlatform::ReleaseMouse() {
    TakeReports(false);
    Input_.CaptureChanged();
    PageCapture(0);
}

// A page cannot move the pointer; while captured it is hidden and only its buttons and wheel count.
void WebPlatform::SetMousePosition(int /*x*/, int /*y*/) {}

}  // namespace clipmill::web
