#include <emscripten.h>

#include "platform/web/web_platform_impl.h"

EM_JS(void, PageCopy, (const char* text, int length), { ClipmillPage.copy(UTF8ToString(text, length)); });

namespace clipmill::web {

void WebPlatform::SetClipboardText(const std::string& text) {
    PageCopy(text.c_str(), static_cast<int>(text.size()));
}

}  // namespace clipmill::web
