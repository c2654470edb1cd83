#pragma once

#include <memory>

#include "platform/platform.h"

namespace clipmill {

// The browser backend: the page that platform/web/shell.html lays out, driven through Emscripten. Its blocking
// calls (the frame's wait, pauses, dialogs and boxes) yield to the browser while they wait, which needs the
// program to be built with Asyncify.
std::unique_ptr<Platform> MakeWebPlatform();

}  // namespace clipmill
