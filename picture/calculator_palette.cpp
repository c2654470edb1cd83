#include "picture/calculator_palette.h"

#include <cstdlib>

namespace clipmill {

namespace {

constexpr int PaletteEntries = 256;
// No colour lies farther than 99 from its nearest entry, so this bound never leaves a colour unmatched.
constexpr int StartingBound = 255;

}  // namespace

void FillCalculatorPalette(PaletteTables& tables) {
    for (int i = 0; i < PaletteEntries; ++i) {
        // The calculator's 8-bit palette mode shows index i as the RGB565 word with i in both bytes.
        const int red5 = i >> 3;
        const int green6 = ((i & 7) << 3) | (i >> 5);
        const int blue5 = i & 31;
        const int red8 = (red5 << 3) | (red5 >> 2);
        const int green8 = (green6 << 2) | (green6 >> 4);
        const int blue8 = (blue5 << 3) | (blue5 >> 2);
        tables.CalculatorPalette[static_cast<std::size_t>(i)] =
            static_cast<std::int32_t>(MakeColour(red8, green8, blue8));
    }
}

std::int32_t NearestPaletteIndex(const PaletteTables& tables, ColourValue colour) {
    int best = StartingBound;
    std::int32_t result = 0;
    for (int i = 0; i < PaletteEntries; ++i) {
        const int d =
            ColourDistance(colour, static_cast<ColourValue>(tables.CalculatorPalette[static_cast<std::size_t>(i)]));
        if (d < best) {  // strictly: ties keep the lower index
            best = d;
            result = i;
        }
    }
    return result;
}

}  // namespace clipmill
