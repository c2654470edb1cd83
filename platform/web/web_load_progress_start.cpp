#include "platform/web/web_platform_impl.h"

// On its own, so that the benchmark's page without progress can link bench/web_no_progress.cpp's in its place.

namespace clipmill::web {

void WebPlatform::StartLoadProgress() { WatchDecodes(&Progress_); }

}  // namespace clipmill::web
