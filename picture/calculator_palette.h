#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/picture.h"

namespace clipmill {

// The palette's 256 entries and five more that stay 0 and are never read.
constexpr std::size_t CalculatorPaletteSize = 261;
// One palette index for each of the first 51 places of ColourList.
constexpr std::size_t PaletteIndexListSize = 51;

using PaletteIndexTable = std::array<std::int32_t, PaletteIndexListSize>;

struct PaletteTables {
    std::array<std::int32_t, CalculatorPaletteSize> CalculatorPalette{};
    PaletteIndexTable PaletteIndexList{};
};

// Entry i is the RGB565 word i * 257 widened to 8 bits per channel.
void FillCalculatorPalette(PaletteTables& tables);

// The distance of the palette match, which the reduction measures by too: the sum of the three channels'
// differences (L1).
inline int ColourDistance(ColourValue a, ColourValue b) {
    return std::abs(Red(a) - Red(b)) + std::abs(Green(a) - Green(b)) + std::abs(Blue(a) - Blue(b));
}

// The lowest index at the smallest ColourDistance, searched below a starting bound of 255.
std::int32_t NearestPaletteIndex(const PaletteTables& tables, ColourValue colour);

}  // namespace clipmill
