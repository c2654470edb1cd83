#include "platform/fake/fake_platform.h"

#include <algorithm>
#include <utility>

namespace clipmill {

bool FakePlatform::StartScreenFacility() {
    Calls.emplace_back("StartScreenFacility");
    return ScreenFacilityWorks;
}

bool FakePlatform::StartKeyboardReader() {
    Calls.emplace_back("StartKeyboardReader");
    return KeyboardReaderWorks;
}

bool FakePlatform::StartMouseReader() {
    Calls.emplace_back("StartMouseReader");
    return MouseReaderWorks;
}

void FakePlatform::OpenWindow(int width, int height, const std::string& title) {
    Calls.emplace_back("OpenWindow");
    WindowOpen = true;
    WindowTitle = title;
    ClientWidth = width;
    ClientHeight = height;
}

void FakePlatform::CreatePushButton(int number, Rect rect, const std::string& text) {
    Calls.push_back("CreatePushButton " + std::to_string(number));
    Controls[number] = Control{Control::Kind::PushButton, rect, text, true, {}};
    CreationOrder.push_back(number);
}

void FakePlatform::CreateImageButton(int number, Rect rect, const Picture& image) {
    Calls.push_back("CreateImageButton " + std::to_string(number));
    Controls[number] = Control{Control::Kind::ImageButton, rect, {}, true, image};
    CreationOrder.push_back(number);
}

void FakePlatform::CreateLabel(int number, Rect rect, const std::string& text) {
    Calls.push_back("CreateLabel " + std::to_string(number));
    Controls[number] = Control{Control::Kind::Label, rect, text, true, {}};
    CreationOrder.push_back(number);
}

void FakePlatform::CreateStatusBar(int fieldWidth, const std::string& text) {
    Calls.emplace_back("CreateStatusBar");
    StatusBarCreated = true;
    StatusFieldWidth = fieldWidth;
    StatusText = text;
    StatusTexts.push_back(text);
}

void FakePlatform::SetStatusText(const std::string& text) {
    Calls.push_back("SetStatusText " + text);
    StatusText = text;
    StatusTexts.push_back(text);
}

void FakePlatform::SetControlText(int number, const std::string& text) {
    Calls.push_back("SetControlText " + std::to_string(number) + " " + text);
    Controls[number].Text = text;
}

void FakePlatform::SetControlEnabled(int number, bool enabled) {
    Calls.push_back("SetControlEnabled " + std::to_string(number) + (enabled ? " on" : " off"));
    Controls[number].Enabled = enabled;
}

void FakePlatform::SetButtonImage(int number, const Picture& image) {
    Calls.push_back("SetButtonImage " + std::to_string(number));
    Controls[number].Image = image;
}

void FakePlatform::OpenScreen(Rect rect) {
    Calls.emplace_back("OpenScreen");
    ScreenRect = rect;
}

WindowEvent FakePlatform::PollEvent() {
    if (Presents >= PresentLimit) {
        return WindowEvent{EventKind::Close, 0};
    }
    if (Events.empty()) {
        return WindowEvent{};
    }
    WindowEvent event = Events.front();
    Events.pop_front();
    return event;
}

MessageAnswer FakePlatform::ShowMessage(const std::string& title, const std::string& text, MessageButtons buttons) {
    Calls.push_back("ShowMessage " + title);
    Messages.push_back(Message{title, text, buttons});
    if (buttons == MessageButtons::Ok) {
        return MessageAnswer::Ok;
    }
    if (QuestionAnswers.empty()) {
        return MessageAnswer::No;
    }
    MessageAnswer answer = QuestionAnswers.front();
    QuestionAnswers.pop_front();
    return answer;
}

std::string FakePlatform::OpenFileDialog(const std::string& title, const std::string& defaultFile,
                                         const std::string& pattern) {
    Calls.push_back("OpenFileDialog " + title);
    Dialogs.push_back(Dialog{title, defaultFile, pattern});
    if (DialogAnswers.empty()) {
        return {};
    }
    std::string answer = std::move(DialogAnswers.front());
    DialogAnswers.pop_front();
    return answer;
}

KeyboardState FakePlatform::PollKeyboard() {
    Calls.emplace_back("PollKeyboard");
    KeyboardState keys;
    if (!KeyboardPolls.empty()) {
        keys = KeyboardPolls.front();
        KeyboardPolls.pop_front();
    }
    for (int code = 0; code < InputRules::KeyCount; ++code) {
        if (keys.Down(code)) {
            Input_.KeyDown(code);
        } else {
            Input_.KeyUp(code);
        }
    }
    return Input_.PollKeyboard(WindowActive);
}

MouseState FakePlatform::PollMouse() {
    Calls.emplace_back("PollMouse");
    MouseState mouse;
    if (!MousePolls.empty()) {
        mouse = MousePolls.front();
        MousePolls.pop_front();
    }
    Input_.ButtonsHeld(mouse.Left, mouse.Right, mouse.Middle);
    Input_.WheelTurned(mouse.Wheel * InputRules::WheelUnitsPerNotch);
    return Input_.PollMouse(MouseCaptured && WindowActive);
}

void FakePlatform::CaptureMouse() {
    Calls.emplace_back("CaptureMouse");
    MouseCaptured = true;
    Input_.ForgetMouse();
}

void FakePlatform::ReleaseMouse() {
    Calls.emplace_back("ReleaseMouse");
    MouseCaptured = false;
    Input_.ForgetMouse();
}

void FakePlatform::SetMousePosition(int x, int y) {
    Calls.emplace_back("SetMousePosition");
    MouseX = x;
    MouseY = y;
}

bool FakePlatform::Present(const Screen& screen) {
    Calls.emplace_back("Present");
    const Picture& frame = screen.Pixels();
    const bool fresh = Presents == 0 || LastPresented.Width != frame.Width || LastPresented.Height != frame.Height;
    if (fresh) {
        LastPresented = frame;
    }
    ++Presents;
    return CopyIfChanged(frame.Pixels, LastPresented.Pixels, static_cast<std::size_t>(std::max(frame.Width, 0)), fresh,
                         [](ColourValue colour) { return colour; });
}

void FakePlatform::WaitForEvent() {
    Calls.emplace_back("WaitForEvent");
    ++Waits;
}

void FakePlatform::SetClipboardText(const std::string& text) {
    Calls.emplace_back("SetClipboardText");
    Clipboard = text;
    ++ClipboardWrites;
}

void FakePlatform::Pause(int milliseconds) {
    Calls.push_back("Pause " + std::to_string(milliseconds));
    Pauses.push_back(milliseconds);
}

void FakePlatform::Shutdown() {
    Calls.emplace_back("Shutdown");
    ShutDown = true;
    WindowOpen = false;
    MouseCaptured = false;
}

const FakePlatform::Control& FakePlatform::ControlNumber(int number) const {
    static const Control none{};
    auto it = Controls.find(number);
    return it == Controls.end() ? none : it->second;
}

}  // namespace clipmill
