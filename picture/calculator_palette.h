#pragma once

#include <array>
#include <cstdint>

#include "platform/picture.h"

namespace clipmill {

struct PaletteTables {
    std::array<std::int32_t, 261> CalculatorPalette{};  // entries 256..260 stay 0
    std::array<std::int32_t, 51> PaletteIndexList{};
};

// Entry i is the RGB565 word i * 257 widened to 8 bits per channel.
void FillCalculatorPalette(PaletteTables& tables);

// The lowest index at the smallest L1 distance, searched below a starting bound of 255.
std::int32_t NearestPaletteIndex(const PaletteTables& tables, ColourValue colour);

}  // namespace clipmill
