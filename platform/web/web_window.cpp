/*
 * Puts the window, its controls and the screen into the browser page: the methods hand numbers and
 * UTF-8 text to the page's ClipmillPage object through small JavaScript functions. Pictures are
 * first turned into opaque 32-bit pixels, for button images in a temporary buffer and for the
 * screen in Frame_, which persists between calls. OpenWindow has to come first, as the creating
 * methods and OpenScreen do nothing before it, and Present draws nothing until OpenScreen has run.
 */
#include <emscripten.h>

#include <algorithm>

#include "platform/screen.h"
#include "platform/web/web_platform_impl.h"

// The JavaScript below is not C++: the formatter would break it.
// clang-format off
EM_JS(void, PageOpenWindow, (int width, int height, const char* title),
      { ClipmillPage.openWindow(width, height, UTF8ToString(title)); });
EM_JS(void, PageAddButton, (int number, int x, int y, int width, int height, const char* text, int isImage),
      { ClipmillPage.addButton(number, x, y, width, height, UTF8ToString(text), isImage !== 0); });
EM_JS(void, PageAddLabel, (int number, int x, int y, int width, int height, const char* text),
      { ClipmillPage.addLabel(number, x, y, width, height, UTF8ToString(text)); });
EM_JS(void, PageAddStatusBar, (int width, const char* text), { ClipmillPage.addStatusBar(width, UTF8ToString(text)); });
EM_JS(void, PageSetStatus, (const char* text), { ClipmillPage.setStatus(UTF8ToString(text)); });
EM_JS(void, PageSetText, (int number, const char* text), { ClipmillPage.setText(number, UTF8ToString(text)); });
EM_JS(void, PageSetEnabled, (int number, int enabled), { ClipmillPage.setEnabled(number, enabled !== 0); });
// The pixels are read at once: the memory they sit in may move when the program's heap grows.
EM_JS(void, PageSetButtonImage, (int number, const std::uint32_t* pixels, int width, int height), {
    ClipmillPage.setButtonImage(number, width > 0 ? new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4)
                                                  : null, width, height);
});
EM_JS(void, PageOpenScreen, (int x, int y, int width, int height),
      { ClipmillPage.openScreen(x, y, width, height); });
// The pointer is a byte offset into the heap, and the array is a view of that memory, not a copy.
// Its length is in bytes, four per pixel: a 320 by 200 frame takes 256000.
EM_JS(void, PageDrawScreen, (const std::uint32_t* pixels, int width, int height),
      { ClipmillPage.drawScreen(new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4), width, height); });
EM_ASYNC_JS(void, PageNextFrame, (), { await ClipmillPage.nextFrame(); });
// clang-format on

namespace clipmill::web {

namespace {

// The canvas reads each pixel as the bytes R, G, B, A: ColourValue's order, with A in the byte it leaves at 0.
constexpr std::uint32_t OpaqueAlpha = 0xFF000000U;

bool Representable(const Picture& picture) { return !picture.Empty() && picture.Consistent(); }

// Copies `picture` into `frame`, reusing its memory; true when `frame` now holds something else than before.
bool CopyInto(const Picture& picture, PagePixels& frame, int& width, int& height) {
    // Clearing the sizes along with the pixels makes the next usable picture count as fresh. A
    // second unusable picture in a row returns false, since the frame was already empty.
    if (!Representable(picture)) {
        const bool wasShowing = !frame.empty();
        frame = {};
        width = height = 0;
        return wasShowing;
    }
    // The pixel count alone can't tell a new shape: 4 by 2 and 2 by 4 both hold 8 pixels, yet the
    // same data would be laid out differently.
    const bool fresh = width != picture.Width || height != picture.Height || frame.size() != picture.Pixels.size();
    if (fresh) {
        frame.resize(picture.Pixels.size());
        width = picture.Width;
        height = picture.Height;
    }
    // Without the alpha bits the canvas would treat the pixels as fully transparent. Pure red,
    // 0x000000FF, is stored as 0xFF0000FF.
    return CopyIfChanged(picture.Pixels, frame, static_cast<std::size_t>(picture.Width), fresh,
                         [](ColourValue colour) { return colour | OpaqueAlpha; });
}

// `picture` as page pixels; empty when the picture is empty or breaks its invariant.
PagePixels ToPagePixels(const Picture& picture) {
    // Starting from an empty 0 by 0 frame, a usable picture is always fresh, so the result of
    // CopyInto tells nothing here and is dropped.
    PagePixels pixels;
    int width = 0;
    int height = 0;
    CopyInto(picture, pixels, width, height);
    return pixels;
}

}  // namespace

// Only the first call has an effect; a zero or negative size becomes 1.
void WebPlatform::OpenWindow(int width, int height, const std::string& title) {
    if (WindowOpen_) {
        return;
    }
    WindowOpen_ = true;
    PageOpenWindow(std::max(1, width), std::max(1, height), title.c_str());
}

void WebPlatform::CreatePushButton(int number, Rect rect, const std::string& text) {
    if (WindowOpen_) {
        PageAddButton(number, rect.X, rect.Y, rect.Width, rect.Height, text.c_str(), 0);
    }
}

// The button is added before its image is set, because SetButtonImage finds it by number.
void WebPlatform::CreateImageButton(int number, Rect rect, const Picture& image) {
    if (!WindowOpen_) {
        return;
    }
    PageAddButton(number, rect.X, rect.Y, rect.Width, rect.Height, "", 1);
    SetButtonImage(number, image);
}

void WebPlatform::CreateLabel(int number, Rect rect, const std::string& text) {
    if (WindowOpen_) {
        PageAddLabel(number, rect.X, rect.Y, rect.Width, rect.Height, text.c_str());
    }
}

void WebPlatform::CreateStatusBar(int fieldWidth, const std::string& text) {
    if (WindowOpen_) {
        PageAddStatusBar(std::max(1, fieldWidth), text.c_str());
    }
}

void WebPlatform::SetStatusText(const std::string& text) { PageSetStatus(text.c_str()); }

void WebPlatform::SetControlText(int number, const std::string& text) { PageSetText(number, text.c_str()); }

void WebPlatform::SetControlEnabled(int number, bool enabled) { PageSetEnabled(number, enabled ? 1 : 0); }

void WebPlatform::SetButtonImage(int number, const Picture& image) {
    const PagePixels pixels = ToPagePixels(image);
    // An unusable image goes out as width 0, which the JavaScript side turns into a null image.
    if (pixels.empty()) {
        PageSetButtonImage(number, nullptr, 0, 0);
    } else {
        PageSetButtonImage(number, pixels.data(), image.Width, image.Height);
    }
}

void WebPlatform::OpenScreen(Rect rect) {
    if (!WindowOpen_) {
        return;
    }
    ScreenOpen_ = true;
    PageOpenScreen(rect.X, rect.Y, std::max(1, rect.Width), std::max(1, rect.Height));
}

bool WebPlatform::Present(const Screen& screen) {
    // While the screen is closed the copy is skipped, so Frame_ doesn't record a frame that the
    // page never received.
    const bool changed = ScreenOpen_ && CopyInto(screen.Pixels(), Frame_, FrameWidth_, FrameHeight_);
    // A change to an unusable picture empties Frame_: nothing is drawn, yet the method still
    // returns true.
    if (changed && !Frame_.empty()) {
        PageDrawScreen(Frame_.data(), FrameWidth_, FrameHeight_);
    }
    // Waited for even when nothing was drawn, so a loop around Present keeps the page's pace and
    // lets the browser run.
    PageNextFrame();
    return changed;
}

}  // namespace clipmill::web
