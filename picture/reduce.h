#pragma once

#include <cstdint>
#include <string>

#include "picture/calculator_palette.h"
#include "picture/colour_tables.h"
#include "platform/picture.h"

namespace clipmill {

// What a reduction did. Distances are NearestPaletteIndex's: the sum of the three channels' differences.
struct ReductionFigures {
    std::int64_t ColoursBefore = 0;  // distinct colours of the picture as it came in
    std::int64_t ColoursAfter = 0;   // distinct colours left, every one an entry of CalculatorPalette
    std::int64_t Pixels = 0;
    std::int64_t TotalDistance = 0;  // over all pixels, from each pixel's colour before to its colour after
};

// The mean distance per pixel with two decimals ("0.00" for an empty picture), the same text on every build.
std::string MeanDistanceText(const ReductionFigures& figures);

// Replaces every pixel by the entry of CalculatorPalette the calculator will show for it, keeping at most `limit`
// distinct entries. Each colour first snaps to NearestPaletteIndex's entry; when more than `limit` entries remain,
// at most `limit` entries are chosen to make the total distance small, and each pixel takes its nearest chosen
// entry (by the same distance, ties to the lower index). No dithering. Integer arithmetic throughout, so that every
// build gives the same pixels. A caller that must keep pictures of `limit` colours or fewer unchanged checks that
// first: their colours snap too. Throws std::bad_alloc when its tables (about the census tables' size) cannot be
// had; the picture is then unchanged.
ReductionFigures ReduceToPalette(Picture& picture, const PaletteTables& palette, int limit = ColourLimit);

}  // namespace clipmill
