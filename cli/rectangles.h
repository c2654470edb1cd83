#pragma once

// The rectangles a run saves: read from the rectangle options in their order, grids and --auto's sprites filled in
// once the picture is known, held to the table's capacity, and written back as a list that --rects reads.

#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/messages.h"
#include "cli/options.h"
#include "export/symbol_grid.h"
#include "selection/rectangle_list.h"

namespace clipmill::cli {

// A piece of the rectangle list: rectangles known before the picture is read, or a grid that needs its size.
struct RectangleSource {
    std::vector<SavedRectangle> Fixed;
    std::optional<TileGrid> Grid;
    bool Found = false;  // --auto: the sprites found on the picture, once it is read
};

// The rectangle options read in the order given, grids left for when the picture's size is known.
std::variant<std::vector<RectangleSource>, Failure> RectangleSources(const Options& options, std::istream& in);

// The pixels the rectangles can read, known before the picture's size.
PixelWindow PixelsRead(const std::vector<RectangleSource>& sources);

// The sprites --auto finds, given to each of its places among the rectangle options; the regions left out are named
// on standard error. Finding none that can be saved is a usage error: the options ask for what the picture lacks.
std::optional<Failure> FillFoundSprites(std::vector<RectangleSource>& sources, const SymbolGrid& picture,
                                        const std::vector<ColourValue>& colours, const Options& options,
                                        std::ostream& err);

// All the rectangles in order, grids cut on the picture and --unique's repeats left out; refused past the table's
// capacity.
std::variant<std::vector<SavedRectangle>, Failure> Rectangles(const std::vector<RectangleSource>& sources,
                                                              const PictureSymbols& picture, bool unique);

// The rectangles as --rects reads them back.
std::string RectangleListText(const std::string& pictureName, const std::vector<SavedRectangle>& rectangles);

}  // namespace clipmill::cli
