/*
 * Builds the list of rectangles to save, in stages around the reading of the picture.
 * RectangleSources runs before it and makes one source for each rectangle option, in command-line
 * order; PixelsRead then tells which pixels those can touch. Once the picture is known,
 * FillFoundSprites has to run before Rectangles, because an --auto source is empty until then and
 * would add nothing. Rectangles cuts the grids, joins the sources in order and holds the result to
 * the capacity.
 */
#include "cli/rectangles.h"

#include <algorithm>
#include <cstdint>
#include <ostream>

#include "cli/found_sprites.h"
#include "cli/input_sources.h"

namespace clipmill::cli {

namespace {

// A grid keeps the tiles whose origin lies within the selection's limits, as the window program could save
// them: it cuts the picture as if it ended one tile past the last origin allowed.
std::int32_t GridReach(std::int32_t pictureSide, std::int32_t maxOrigin, std::int32_t tileSide) {
    // With a last origin of 800 and tiles 16 wide, a picture 2000 wide is cut as if it were 816: a
    // whole tile may start at 800 but no further. A picture 300 wide keeps its own side.
    return std::min(pictureSide, maxOrigin + tileSide);
}

}  // namespace

std::variant<std::vector<RectangleSource>, Failure> RectangleSources(const Options& options, std::istream& in) {
    std::vector<RectangleSource> sources;
    // `n` is the index RecordGiven counted for this option, so it fits that option's own vector;
    // --auto has no values and leaves it unused.
    for (const auto& [option, n] : options.RectangleOrder) {
        RectangleSource source;
        switch (option) {
            case RectangleOption::Rect: {
                auto parsed = ParseRectangle(options.Rects[n]);
                // The parsers give either the value or the text of what is wrong with it. The
                // first problem ends the reading, and no partial list is returned.
                if (auto* problem = std::get_if<std::string>(&parsed)) {
                    return Failure{ExportUsageError, *problem};
                }
                source.Fixed.push_back(std::get<SavedRectangle>(parsed));
                break;
            }
            case RectangleOption::Auto:
                // Only marks the place, so that the sprites later land between the rectangles of
                // the options before and after it.
                source.Found = true;
                break;
            case RectangleOption::Rects:
                if (auto failure = ReadRectangleFile(options.RectFiles[n], in, source.Fixed)) {
                    return *failure;
                }
                break;
            case RectangleOption::Grid: {
                auto parsed = ParseTileGrid(options.Grids[n]);
                if (auto* problem = std::get_if<std::string>(&parsed)) {
                    return Failure{ExportUsageError, *problem};
                }
                source.Grid = std::get<TileGrid>(parsed);
                break;
            }
        }
        sources.push_back(std::move(source));
    }
    return sources;
}

PixelWindow PixelsRead(const std::vector<RectangleSource>& sources) {
    PixelWindow window;
    for (const RectangleSource& source : sources) {
        if (source.Found) {
            // Returns at once, whatever was joined before, as no other source can widen this
            // window.
            return {0, 0, PixelWindow::Unbounded, PixelWindow::Unbounded};  // the regions need every pixel
        }
        if (const auto& grid = source.Grid) {
            // The picture's size is not known yet, so this takes the furthest reach GridReach can
            // give, last origin plus one tile, and may go past the picture's edge.
            window = window.Joined(
                {grid->X, grid->Y, std::int64_t{MaxSelX} + grid->TileWidth, std::int64_t{MaxSelY} + grid->TileHeight});
        }
        for (const SavedRectangle& r : source.Fixed) {
            // The sums are widened to 64 bits before adding, so a large origin plus a side cannot
            // overflow.
            window = window.Joined({r.X, r.Y, std::int64_t{r.X} + r.Width, std::int64_t{r.Y} + r.Height});
        }
    }
    return window;
}

std::optional<Failure> FillFoundSprites(std::vector<RectangleSource>& sources, const SymbolGrid& picture,
                                        const std::vector<ColourValue>& colours, const Options& options,
                                        std::ostream& err) {
    // Without --auto the picture is not searched at all.
    if (std::none_of(sources.begin(), sources.end(), [](const RectangleSource& s) { return s.Found; })) {
        return std::nullopt;
    }
    const std::optional<ColourValue> background =
        options.Background.empty() ? std::nullopt : ParseHexColour(options.Background);
    const FoundSprites found = FindSprites(picture, colours, background);
    // Kept raw for the Failure below, which Fail escapes; the lines that go straight to `err` use
    // the escaped form.
    const std::string pictureName = Shown(options.Picture);
    // Written in large pieces: standard error is unbuffered, and a sheet of noise leaves out millions of regions.
    const std::string start = std::string(ProgramName) + ": " + Escaped(pictureName) + ": region ";
    std::string lines;
    for (const PixelRect& region : found.LeftOut) {
        lines += start + std::to_string(region.Width) + "x" + std::to_string(region.Height) + " at " +
                 std::to_string(region.X) + "," + std::to_string(region.Y) + " left out: " + LeftOutReason(region) +
                 "\n";
        // Tested after each line is added, so the buffer passes 64 KiB by no more than about one
        // line however many regions are left out.
        if (lines.size() > 64 * 1024) {
            err << lines;
            lines.clear();
        }
    }
    err << lines;
    // Comes after the lines above, so the person sees why each region was left out before the
    // failure. The hint is given only when there were no regions at all; Fail skips an empty one.
    if (found.Kept.empty()) {
        return Failure{ExportUsageError,
                       pictureName + ": --auto found no region that can be saved (" +
                           std::to_string(found.LeftOut.size()) + " left out)",
                       found.LeftOut.empty() ? "the picture holds nothing but its background" : ""};
    }
    for (RectangleSource& source : sources) {
        if (source.Found) {
            // Copied, not moved, as more than one source may be marked.
            source.Fixed = found.Kept;
        }
    }
    return std::nullopt;
}

std::variant<std::vector<SavedRectangle>, Failure> Rectangles(const std::vector<RectangleSource>& sources,
                                                              const PictureSymbols& picture, bool unique) {
    // Both the count and the cutting below use these two bounds, so that they agree on the tiles.
    const auto width = [&picture](const TileGrid& grid) { return GridReach(picture.Width(), MaxSelX, grid.TileWidth); };
    const auto height = [&picture](const TileGrid& grid) {
        return GridReach(picture.Height(), MaxSelY, grid.TileHeight);
    };
    // Grids are counted before they are cut, so a list far too long is refused without being
    // built: 1x1 tiles over origins up to 800 and 650 can come to 801 x 651 = 521451.
    std::int64_t asked = 0;
    for (const RectangleSource& source : sources) {
        asked += source.Grid ? TileCount(*source.Grid, width(*source.Grid), height(*source.Grid))
                             : static_cast<std::int64_t>(source.Fixed.size());
    }
    // The limit holds for the rectangles saved, which --unique counts once it has left the repeats out; a grid
    // cuts at most one tile a pixel of the limits' reach.
    if (asked > SavedSpriteCapacity && !unique) {
        return Failure{ExportUsageError, std::to_string(asked) + " rectangles asked for; at most " +
                                             std::to_string(SavedSpriteCapacity) + " can be saved"};
    }
    std::vector<SavedRectangle> all;
    for (const RectangleSource& source : sources) {
        const std::vector<SavedRectangle> part =
            source.Grid ? Tiles(*source.Grid, width(*source.Grid), height(*source.Grid)) : source.Fixed;
        // The order matters beyond the output: with --unique, the earlier of two equal rectangles
        // is the one that stays.
        all.insert(all.end(), part.begin(), part.end());
    }
    if (unique) {
        all = WithoutRepeats(all, picture);
        // The first test was passed over for --unique, so the limit is applied here to what is
        // left: 1000 tiles with 300 different ones pass.
        if (all.size() > SavedSpriteCapacity) {
            return Failure{ExportUsageError, std::to_string(all.size()) + " different rectangles asked for; at most " +
                                                 std::to_string(SavedSpriteCapacity) + " can be saved"};
        }
    }
    return all;
}

// One rectangle of a.png at the corner gives "# 1 rectangle of a.png" and then "0,0,16,16", the
// X,Y,W,H order that --rects takes.
std::string RectangleListText(const std::string& pictureName, const std::vector<SavedRectangle>& rectangles) {
    // The name escaped, so that a line break in it cannot end the comment.
    std::string text = "# " + std::to_string(rectangles.size()) +
                       (rectangles.size() == 1 ? " rectangle" : " rectangles") + " of " + Escaped(pictureName) + "\n";
    for (const SavedRectangle& r : rectangles) {
        text += std::to_string(r.X) + "," + std::to_string(r.Y) + "," + std::to_string(r.Width) + "," +
                std::to_string(r.Height) + "\n";
    }
    return text;
}

}  // namespace clipmill::cli
