// The benchmark's page without a long load's progress and Cancel: linked in place of the backend's
// StartLoadProgress (platform/web/web_load_progress_start.cpp), it watches no decode and tells the page to show no bar.
#include <emscripten.h>

#include "platform/web/web_platform_impl.h"

// clang-format off
EM_JS(void, PageWithoutProgress, (), { ClipmillPage.withoutProgress(); });
// clang-format on

namespace clipmill::web {

void WebPlatform::StartLoadProgress() { PageWithoutProgress(); }

}  // namespace clipmill::web
