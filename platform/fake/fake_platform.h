#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/input_rules.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace clipmill {

// A selectable backend for tests: scripts input and dialog answers, records everything the program shows,
// and never sleeps.
class FakePlatform : public Platform {
public:
    struct Control {
        enum class Kind { PushButton, ImageButton, Label };
        Kind Type = Kind::PushButton;
        Rect Geometry;
        std::string Text;
        bool Enabled = true;
        Picture Image;
    };
    struct Message {
        std::string Title;
        std::string Text;
        MessageButtons Buttons = MessageButtons::Ok;
    };
    struct Dialog {
        std::string Title;
        std::string DefaultFile;
        std::string Pattern;
    };

    // Script.
    bool ScreenFacilityWorks = true;
    bool KeyboardReaderWorks = true;
    bool MouseReaderWorks = true;
    std::deque<WindowEvent> Events;             // handed out one per poll, then None
    std::deque<std::string> DialogAnswers;      // "" (cancel) once exhausted
    bool ChosenFileRead = false;                // answers ChosenFileIsRead, true as the page's dialog does
    std::deque<MessageAnswer> QuestionAnswers;  // Yes/No boxes; No once exhausted
    std::deque<KeyboardState> KeyboardPolls;    // one per poll; nothing held once exhausted
    std::deque<MouseState> MousePolls;          // one per poll while captured
    bool WindowActive = true;
    // After this many presents every poll reports a close, so a runaway loop ends.
    int PresentLimit = 1000;

    // Record.
    std::vector<std::string> Calls;  // one line per call, in order
    bool WindowOpen = false;
    std::string WindowTitle;
    int ClientWidth = 0;
    int ClientHeight = 0;
    std::map<int, Control> Controls;
    std::vector<int> CreationOrder;
    bool StatusBarCreated = false;
    int StatusFieldWidth = 0;
    std::string StatusText;
    std::vector<std::string> StatusTexts;
    Rect ScreenRect;
    std::vector<Message> Messages;
    std::vector<Dialog> Dialogs;
    std::string Clipboard;
    int ClipboardWrites = 0;
    std::vector<int> Pauses;
    bool MouseCaptured = false;
    int MouseX = 0;
    int MouseY = 0;
    int Presents = 0;
    int Waits = 0;  // WaitForEvent calls; each returns at once
    Picture LastPresented;
    bool ShutDown = false;

    bool StartScreenFacility() override;
    bool StartKeyboardReader() override;
    bool StartMouseReader() override;
    void OpenWindow(int width, int height, const std::string& title) override;
    void CreatePushButton(int number, Rect rect, const std::string& text) override;
    void CreateImageButton(int number, Rect rect, const Picture& image) override;
    void CreateLabel(int number, Rect rect, const std::string& text) override;
    void CreateStatusBar(int fieldWidth, const std::string& text) override;
    void SetStatusText(const std::string& text) override;
    void SetControlText(int number, const std::string& text) override;
    void SetControlEnabled(int number, bool enabled) override;
    void SetButtonImage(int number, const Picture& image) override;
    void OpenScreen(Rect rect) override;
    WindowEvent PollEvent() override;
    void WaitForEvent() override;
    MessageAnswer ShowMessage(const std::string& title, const std::string& text, MessageButtons buttons) override;
    std::string OpenFileDialog(const std::string& title, const std::string& defaultFile,
                               const std::string& pattern) override;
    [[nodiscard]] bool ChosenFileIsRead() const override { return ChosenFileRead; }
    KeyboardState PollKeyboard() override;
    MouseState PollMouse() override;
    void CaptureMouse() override;
    void ReleaseMouse() override;
    void SetMousePosition(int x, int y) override;
    bool Present(const Screen& screen) override;
    void SetClipboardText(const std::string& text) override;
    void Pause(int milliseconds) override;
    void Shutdown() override;

    // The control's record; a default one if it was never created.
    const Control& ControlNumber(int number) const;

private:
    // Each scripted poll reaches the program through the shared rules, reported as the keys and the mouse that
    // make it.
    InputRules Input_;
};

}  // namespace clipmill
