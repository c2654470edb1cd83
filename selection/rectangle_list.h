#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "selection/selection_state.h"

namespace clipmill {

// A rectangle to save, in picture pixels, within the selection's own limits.
struct SavedRectangle {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;

    bool operator==(const SavedRectangle&) const = default;
};

// Whole tiles of TileWidth x TileHeight cut from (X, Y) to the picture's right and bottom edges.
struct TileGrid {
    std::int32_t TileWidth = 0;
    std::int32_t TileHeight = 0;
    std::int32_t X = 0;
    std::int32_t Y = 0;
};

// Parse results: the value, or a sentence saying what is wrong with the text.
template <typename T>
using Parsed = std::variant<T, std::string>;

// "X,Y,W,H", decimal; sides 1 to 35, X 0 to 800, Y 0 to 650.
Parsed<SavedRectangle> ParseRectangle(std::string_view text);

// "WxH" or "WxH+X+Y", with the same limits on the tile's sides and the origin.
Parsed<TileGrid> ParseTileGrid(std::string_view text);

// One line of a rectangle list: "#" starts a comment and blanks around fields are skipped, so that an empty or
// comment line gives no rectangle.
Parsed<std::optional<SavedRectangle>> ParseRectangleLine(std::string_view line);

// One rectangle a line as ParseRectangleLine reads it. An error names the line.
Parsed<std::vector<SavedRectangle>> ParseRectangleList(std::string_view text);

// A value that a message quotes, cut to its first EchoedCharacters characters (UTF-8 sequences kept whole) and
// "..." when longer, so that a line of a binary file or a long name does not flood the message.
constexpr std::size_t EchoedCharacters = 80;
std::string EchoedText(std::string_view text);

// How many whole tiles the grid cuts from a picture of that size.
std::int64_t TileCount(const TileGrid& grid, std::int32_t pictureWidth, std::int32_t pictureHeight);

// The grid's tiles row by row, top to bottom and left to right.
std::vector<SavedRectangle> Tiles(const TileGrid& grid, std::int32_t pictureWidth, std::int32_t pictureHeight);

// The window's saved rectangles, entries 0 to SavedCount - 1 of its table, in the order they were saved.
std::vector<SavedRectangle> SavedRectangles(const SelectionState& selection);

}  // namespace clipmill
