#pragma once

#include <string>

namespace clipmill {

struct ExportState {
    std::string PaletteText;
};

}  // namespace clipmill
