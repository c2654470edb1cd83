#pragma once

// The sprites --auto finds on a sheet, the repeats --unique leaves out, and --background's colour.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/symbol_grid.h"
#include "selection/rectangle_list.h"
#include "selection/sprite_regions.h"

namespace clipmill {

// What --auto found on a sheet: the regions that can be saved and those that cannot, each in reading order.
struct FoundSprites {
    std::vector<SavedRectangle> Kept;
    std::vector<PixelRect> LeftOut;
};

// The rectangles of the 8-connected regions of pixels that are not the background, merged until none overlap. The
// grid holds the whole picture; `colours` is the census's colour list, by place. The background is the colour
// named, or else the border's most common one.
FoundSprites FindSprites(const SymbolGrid& picture, const std::vector<ColourValue>& colours,
                         std::optional<ColourValue> background);

// Why a region cannot be saved: too wide or too high, or its corner past the selection's limits.
std::string LeftOutReason(const PixelRect& region);

// The rectangles less each one whose size and pixels, as the sprite export writes them, equal an earlier one's.
std::vector<SavedRectangle> WithoutRepeats(const std::vector<SavedRectangle>& rectangles,
                                           const PictureSymbols& picture);

// "#RRGGBB", hexadecimal in either case.
std::optional<ColourValue> ParseHexColour(std::string_view text);

}  // namespace clipmill
