#pragma once

#include <bitset>
#include <cstdint>
#include <string>

#include "platform/picture.h"

namespace clipmill {

class Screen;

struct Rect {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
};

enum class EventKind { None, Close, Control, Other };

struct WindowEvent {
    EventKind Kind = EventKind::None;
    int Control = 0;  // the control's number, for EventKind::Control
};

// PC set-1 scan codes; keys sent with the E0 prefix are 128 plus the second byte.
namespace Scan {
constexpr int Escape = 1;
constexpr int W = 17;
constexpr int LeftCtrl = 29;
constexpr int S = 31;
constexpr int LeftShift = 42;
constexpr int Z = 44;
constexpr int X = 45;
constexpr int F1 = 59;
constexpr int Up = 200;
constexpr int Left = 203;
constexpr int Right = 205;
constexpr int Down = 208;
}  // namespace Scan

// Keys held at the moment of the poll, by scan code.
struct KeyboardState {
    std::bitset<256> Held;
    [[nodiscard]] bool Down(int scanCode) const {
        return scanCode >= 0 && scanCode < 256 && Held.test(static_cast<std::size_t>(scanCode));
    }
    KeyboardState& Press(int scanCode) {
        Held.set(static_cast<std::size_t>(scanCode));
        return *this;
    }
};

struct MouseState {
    bool Left = false;
    bool Right = false;
    bool Middle = false;
    int Wheel = 0;  // notches since the previous poll, positive when turned away from the user
};

enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

// Everything the program needs from the window system. Three backends: the Qt one runs the desktop program
// (platform/qt/), the web one the page (platform/web/, through the browser), and the fake one scripts input and
// records output for tests (platform/fake/). Calls never throw. The backends only report what their window system
// tells them; the rules that turn it into the keyboard and mouse snapshots and into Present's answer are shared
// (platform/input_rules.h).
class Platform {
public:
    virtual ~Platform() = default;

    // Start-up facilities. The screen facility fails where there is no display or no 16/32-bit mode.
    virtual bool StartScreenFacility() = 0;
    virtual bool StartKeyboardReader() = 0;
    virtual bool StartMouseReader() = 0;

    // Window 0 with a client area of exactly width x height, centred, not resizable, shown and activated.
    virtual void OpenWindow(int width, int height, const std::string& title) = 0;
    virtual void CreatePushButton(int number, Rect rect, const std::string& text) = 0;
    // Shows the image at its own size, centred and clipped to the button's inside.
    virtual void CreateImageButton(int number, Rect rect, const Picture& image) = 0;
    virtual void CreateLabel(int number, Rect rect, const std::string& text) = 0;
    virtual void CreateStatusBar(int fieldWidth, const std::string& text) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetControlText(int number, const std::string& text) = 0;
    virtual void SetControlEnabled(int number, bool enabled) = 0;
    virtual void SetButtonImage(int number, const Picture& image) = 0;
    // The 2D screen's place in the client area; its size is the software screen's.
    virtual void OpenScreen(Rect rect) = 0;

    // Returns at once with one pending event, in the order they happened, or None.
    virtual WindowEvent PollEvent() = 0;
    // Sleeps until the user or the window system does something: a key, a button, the wheel, the pointer, a
    // window event. Returns at once when something is already pending.
    virtual void WaitForEvent() = 0;

    // Modal; blocks until answered. Without any display the text goes to standard error.
    virtual MessageAnswer ShowMessage(const std::string& title, const std::string& text, MessageButtons buttons) = 0;
    // Modal; returns the full path, or "" when cancelled. The file itself need not exist.
    virtual std::string OpenFileDialog(const std::string& title, const std::string& defaultFile,
                                       const std::string& pattern) = 0;
    // True when the dialog has already read the whole file whose path it returned last, so that reading it
    // cannot fail any more; false when the file is read only as the program reads it.
    [[nodiscard]] virtual bool ChosenFileIsRead() const { return false; }

    // Snapshots. Nothing reads as held while window 0 is not active; the mouse reads nothing while released.
    virtual KeyboardState PollKeyboard() = 0;
    virtual MouseState PollMouse() = 0;
    virtual void CaptureMouse() = 0;
    virtual void ReleaseMouse() = 0;
    virtual void SetMousePosition(int x, int y) = 0;

    // Shows the screen's buffer; returns no sooner than the display's next refresh. True when the buffer
    // differs from the frame on display.
    virtual bool Present(const Screen& screen) = 0;

    virtual void SetClipboardText(const std::string& text) = 0;
    virtual void Pause(int milliseconds) = 0;

    // Releases every platform object: window, controls, pointer capture.
    virtual void Shutdown() = 0;
};

}  // namespace clipmill
