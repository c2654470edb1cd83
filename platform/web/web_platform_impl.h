#pragma once

// The web backend's class, shared by the files that implement it; nothing outside platform/web/ includes this.

#include <cstdint>
#include <vector>

#include "platform/decode/decode.h"
#include "platform/input_rules.h"
#include "platform/platform.h"

namespace clipmill::web {

// web_load_progress.cpp: a load's decode as the page's progress box shows it, with its Cancel.
class PageProgress final : public DecodeWatcher {
public:
    bool RowsDecoded(std::int32_t rows, std::int32_t height) override;
};

// What the page paints for a picture: the same pixels, opaque, as the canvas's RGBA bytes read them.
using PagePixels = std::vector<std::uint32_t>;

class WebPlatform final : public Platform {
public:
    // web_platform.cpp: start-up, events, pauses, the end.
    WebPlatform();
    WebPlatform(const WebPlatform&) = delete;
    WebPlatform& operator=(const WebPlatform&) = delete;
    WebPlatform(WebPlatform&&) = delete;
    WebPlatform& operator=(WebPlatform&&) = delete;
    ~WebPlatform() override;
    bool StartScreenFacility() override;
    bool StartKeyboardReader() override;
    bool StartMouseReader() override;
    WindowEvent PollEvent() override;
    void WaitForEvent() override;
    void Pause(int milliseconds) override;
    void Shutdown() override;

    // web_window.cpp: the window, its controls, the screen and presenting to it.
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

    // web_dialogs.cpp: message boxes and the file dialog, as modal boxes in the page.
    MessageAnswer ShowMessage(const std::string& title, const std::string& text, MessageButtons buttons) override;
    std::string OpenFileDialog(const std::string& title, const std::string& defaultFile,
                               const std::string& pattern) override;
    // The page reads the chosen file while its dialog is open, but for one over the size limit.
    [[nodiscard]] bool ChosenFileIsRead() const override { return ChosenFileRead_; }

    // web_input.cpp: keyboard and mouse.
    KeyboardState PollKeyboard() override;
    MouseState PollMouse() override;
    void CaptureMouse() override;
    void ReleaseMouse() override;
    void SetMousePosition(int x, int y) override;

    // web_clipboard.cpp.
    void SetClipboardText(const std::string& text) override;

private:
    // web_load_progress_start.cpp: a long load shows its progress and takes a Cancel. The benchmark's page without
    // them links bench/web_no_progress.cpp's in its place.
    void StartLoadProgress();
    // web_input.cpp: hands what the page saw since the last time to the input rules.
    void TakeReports(bool keyboard);

    bool ScreenStarted_ = false;
    bool WindowOpen_ = false;
    bool ScreenOpen_ = false;
    bool Ended_ = false;
    bool ChosenFileRead_ = false;
    PageProgress Progress_;
    InputRules Input_;
    // The frame on display, as the canvas received it: a frame equal to it is not sent again.
    PagePixels Frame_;
    int FrameWidth_ = 0;
    int FrameHeight_ = 0;
};

}  // namespace clipmill::web
