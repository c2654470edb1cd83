#include "platform/web/web_platform.h"

#include <emscripten.h>

#include "platform/web/key_codes.h"
#include "platform/web/web_platform_impl.h"

// The page's side of each call is ClipmillPage, in shell.html. The JavaScript below is not C++: the formatter
// would break it.
// clang-format off
EM_JS(int, PageCanDraw, (), { return ClipmillPage.canDraw() ? 1 : 0; });
EM_JS(void, PageAddKey, (const char* code, int length, int scanCode),
      { ClipmillPage.addKey(UTF8ToString(code, length), scanCode); });
EM_JS(int, PageNextEvent, (), { return ClipmillPage.nextEvent(); });
EM_ASYNC_JS(void, PageWaitForEvent, (), { await ClipmillPage.waitForEvent(); });
EM_JS(void, PageEnd, (), { ClipmillPage.end(); });
// clang-format on

namespace clipmill {

namespace web {

namespace {

// PageNextEvent's answers besides a control's number.
constexpr int NoEvent = -1;
constexpr int CloseEvent = 0;

}  // namespace

WebPlatform::WebPlatform() {
    for (const KeyCode& key : KeyCodes()) {
        PageAddKey(key.Code.data(), static_cast<int>(key.Code.size()), key.ScanCode);
    }
    StartLoadProgress();
}

WebPlatform::~WebPlatform() { WatchDecodes(nullptr); }

bool WebPlatform::StartScreenFacility() {
    ScreenStarted_ = PageCanDraw() != 0;
    return ScreenStarted_;
}

bool WebPlatform::StartKeyboardReader() { return ScreenStarted_; }

bool WebPlatform::StartMouseReader() { return ScreenStarted_; }

WindowEvent WebPlatform::PollEvent() {
    const int event = PageNextEvent();
    if (event == NoEvent) {
        return {};
    }
    if (event == CloseEvent) {
        return {EventKind::Close, 0};
    }
    return {EventKind::Control, event};
}

void WebPlatform::WaitForEvent() { PageWaitForEvent(); }

void WebPlatform::Pause(int milliseconds) {
    if (milliseconds > 0) {
        emscripten_sleep(static_cast<unsigned>(milliseconds));
    }
}

void WebPlatform::Shutdown() {
    if (Ended_) {
        return;
    }
    Ended_ = true;
    ReleaseMouse();
    Frame_ = {};
    // The page cannot close itself: it says that the program has ended and offers to start it again.
    PageEnd();
}

}  // namespace web

std::unique_ptr<Platform> MakeWebPlatform() { return std::make_unique<web::WebPlatform>(); }

}  // namespace clipmill
