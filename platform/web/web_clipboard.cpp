#include <emscripten.h>

#include "platform/web/web_platform_impl.h"

// The JavaScript below is not C++: the formatter would break it.
// clang-format off
EM_JS(void, PageCopy, (const char* text, int length), { ClipmillPage.copy(UTF8ToString(text, length)); });
// clang-format on

namespace clipmill::web {

void WebPlatform::SetClipboardText(const std::string& text) { PageCopy(text.c_str(), static_cast<int>(text.size())); }

}  // namespace clipmill::web
