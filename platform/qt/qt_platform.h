#pragma once

#include <memory>

#include "platform/platform.h"

namespace clipmill {

// The real backend. Creates the Qt application from the process's arguments (which must outlive it); with
// no display it still starts, and its screen facility then reports failure.
std::unique_ptr<Platform> MakeQtPlatform(int& argc, char** argv);

}  // namespace clipmill
