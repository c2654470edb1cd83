#pragma once

// The Qt backend's class, shared by the files that implement it; nothing outside platform/qt/ includes this.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "platform/input_rules.h"
#include "platform/platform.h"
#include "platform/qt/end_signals.h"
#include "platform/qt/qt_widgets.h"

class QApplication;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QPushButton;
class QStatusBar;
class QWheelEvent;

namespace clipmill::qt {

constexpr int LowestColourDepth = 16;

inline QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

class QtPlatform;

// Sees every event of the application before its receiver, to follow keys, wheel and pointer.
class InputFilter : public QObject {
public:
    explicit InputFilter(QtPlatform& platform) : Platform_(platform) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QtPlatform& Platform_;
};

class QtPlatform final : public Platform {
public:
    // qt_platform.cpp: the application, start-up, events, ending.
    QtPlatform(int& argc, char** argv, bool offscreenRequested);
    ~QtPlatform() override;
    bool StartScreenFacility() override;
    bool StartKeyboardReader() override;
    bool StartMouseReader() override;
    WindowEvent PollEvent() override;
    void WaitForEvent() override;
    void Pause(int milliseconds) override;
    void Shutdown() override;

    // qt_window.cpp: the window, its controls, the screen and presenting to it.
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
    bool Present(const Screen& screen) override;

    // qt_dialogs.cpp: message boxes and the file dialog.
    MessageAnswer ShowMessage(const std::string& title, const std::string& text, MessageButtons buttons) override;
    std::string OpenFileDialog(const std::string& title, const std::string& defaultFile,
                               const std::string& pattern) override;
    // The modal dialog itself; may throw std::bad_alloc while it is being built.
    std::string ChooseFile(const std::string& title, const std::string& defaultFile, const std::string& pattern);

    // qt_input.cpp: keyboard and mouse.
    KeyboardState PollKeyboard() override;
    MouseState PollMouse() override;
    void CaptureMouse() override;
    void ReleaseMouse() override;
    void SetMousePosition(int x, int y) override;

    // qt_clipboard.cpp.
    void SetClipboardText(const std::string& text) override;

    // ---- Input seen by InputFilter: in qt_input.cpp, but for OnWindowMoved (qt_window.cpp) and OnEndRequested
    // (qt_platform.cpp) ----

    bool OnKey(QWidget* receiver, QKeyEvent& event);
    bool OnWheel(QWidget* receiver, const QWheelEvent& event);
    void OnPointerMove(const QMouseEvent& event);
    void OnWindowMoved();
    // A signal asked the program to end: it ends as through the close box, and an open dialog or message box is
    // closed as by Escape rather than waiting for an answer that may never come.
    void OnEndRequested();
    void OnWindowLost();

    bool IsWindow(const QObject* object) const { return Window_ != nullptr && object == Window_; }
    bool InWindow(const QWidget* widget) const { return Window_ != nullptr && widget->window() == Window_; }

private:
    // qt_window.cpp
    void AddControl(int number, QWidget* control, Rect rect);
    void AddButton(int number, QPushButton* button, Rect rect);
    [[nodiscard]] QWidget* Control(int number) const;
    static bool IsImageButton(const QWidget* widget);
    [[nodiscard]] bool WindowActive() const { return Window_ != nullptr && Window_->isActiveWindow(); }
    static QRect Desktop();
    void PaintWindow();
    // Frames never outrun the display: one period per present, catching up after short delays and starting
    // afresh after long ones.
    void WaitForRefresh();

    // qt_input.cpp
    [[nodiscard]] QPoint ConfinedGlobal(QPoint global) const;
    // The capture takes hold at a poll, and only while the window is active.
    void SyncGrab();
    void ReleaseGrab();

    // qt_dialogs.cpp
    // Without a window manager nobody hands the keyboard back after a modal window closes.
    void ReturnToWindow();

    // qt_clipboard.cpp: at the end, the program's last clipboard text outlives it where it can.
    void HandOverClipboard();

    std::unique_ptr<QApplication> App_;
    InputFilter Filter_{*this};
    qt::EndSignals EndSignals_{[this] { OnEndRequested(); }};
    bool EndRequested_ = false;
    std::string ClipboardText_;  // what the program last put on the clipboard
    bool NoDisplay_ = false;
    bool ScreenStarted_ = false;

    MainWindow* Window_ = nullptr;
    bool FrameCentred_ = false;
    std::map<int, QPointer<QWidget>> Controls_;
    ScreenWidget* Screen_ = nullptr;
    QStatusBar* StatusBar_ = nullptr;
    QLabel* StatusField_ = nullptr;
    std::deque<WindowEvent> Events_;

    InputRules Input_;
    std::chrono::steady_clock::time_point LastReleaseAt_{};
    bool MouseCaptured_ = false;
    bool GrabActive_ = false;
    QPoint MousePosition_;  // relative to the screen's origin

    std::chrono::steady_clock::time_point NextRefresh_{};
};

}  // namespace clipmill::qt
