#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/picture.h"

namespace clipmill {

// A rectangle of picture pixels: columns X to X + Width - 1, rows Y to Y + Height - 1.
struct PixelRect {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;

    [[nodiscard]] std::int64_t Right() const { return std::int64_t{X} + Width; }    // one past the last column
    [[nodiscard]] std::int64_t Bottom() const { return std::int64_t{Y} + Height; }  // one past the last row
    bool operator==(const PixelRect&) const = default;
};

// The colour that occurs most often among the counted ones; of several as frequent, the lowest ColourValue.
// 0 when nothing was counted.
ColourValue MostCommonColour(const std::vector<std::pair<ColourValue, std::int64_t>>& counts);

// Calls `visit(x, y)` once for each border pixel of a picture of that size: the first row, the last, then the
// first column and the last between them.
template <typename Visit>
void ForEachBorderPixel(std::int32_t width, std::int32_t height, const Visit& visit) {
    if (width <= 0 || height <= 0) {
        return;
    }
    const std::int32_t last = height - 1;
    for (std::int32_t x = 0; x < width; ++x) {
        visit(x, 0);
    }
    if (last > 0) {
        for (std::int32_t x = 0; x < width; ++x) {
            visit(x, last);
        }
    }
    for (std::int32_t y = 1; y < last; ++y) {
        visit(0, y);
    }
    if (width > 1) {
        for (std::int32_t y = 1; y < last; ++y) {
            visit(width - 1, y);
        }
    }
}

// The background: the most common colour of the picture's border pixels (ForEachBorderPixel).
ColourValue BorderBackground(const Picture& picture);

// How far the fit looks around the frame on each side: a sprite of at most 35 pixels a side that has a pixel inside
// the frame lies wholly within this margin, and one that reaches past it is wider than 35 anyway.
constexpr std::int32_t FitMargin = 35;

// The frame fitted to the sprite under it, within the selection's limits (corner 0-800 and 0-650, sides 1-35): the
// smallest rectangle holding the frame's non-background pixels and every non-background pixel 8-connected to them;
// when that has a side over 35, the smallest holding the frame's own non-background pixels. Nothing when the frame
// holds no non-background pixel of the picture. Looks at no pixel farther than FitMargin from the frame.
std::optional<PixelRect> FitSprite(const Picture& picture, ColourValue background, const PixelRect& frame);

// The bounding rectangles of a picture's 8-connected regions of pixels that differ from the background, fed a row at
// a time from the top, so that the picture need not be kept. Memory follows the width, not the height.
class RegionFinder {
public:
    explicit RegionFinder(std::int32_t width) : Width_(width) {}

    template <typename Pixel>
    void AddRow(const Pixel* row, Pixel background) {
        Runs_.clear();
        for (std::int32_t x = 0; x < Width_;) {
            if (row[x] == background) {
                ++x;
                continue;
            }
            const std::int32_t start = x;
            while (x < Width_ && row[x] != background) {
                ++x;
            }
            Runs_.push_back({start, x, 0});
        }
        JoinRuns();
    }

    // Every region's rectangle, by top edge then left edge.
    std::vector<PixelRect> Finish();

private:
    struct Run {
        std::int32_t Begin;
        std::int32_t End;  // one past the last pixel
        std::int32_t Slot;
    };
    void JoinRuns();
    std::int32_t NewSlot(const Run& run);
    std::int32_t Root(std::int32_t slot);
    std::int32_t Join(std::int32_t a, std::int32_t b);

    std::int32_t Width_;
    std::int32_t Row_ = 0;
    std::vector<Run> Runs_;
    std::vector<Run> Previous_;
    // Union-find over the regions still open; a slot is given back once no run of the last row points to it.
    std::vector<std::int32_t> Parent_;
    struct Box {
        std::int32_t Left;
        std::int32_t Top;
        std::int32_t Right;   // one past the last column
        std::int32_t Bottom;  // one past the last row
    };
    std::vector<Box> Box_;            // of a root: its region's rectangle so far
    std::vector<std::int32_t> Seen_;  // of a root: the last row that had a run of it
    std::vector<std::int32_t> Free_;
    std::vector<PixelRect> Done_;
};

// The regions of a whole picture.
std::vector<PixelRect> FindRegions(const Picture& picture, ColourValue background);

// Rectangles that share a pixel joined into the one rectangle holding both, until no two share one; by top edge
// then left edge.
std::vector<PixelRect> MergeOverlapping(std::vector<PixelRect> rects);

}  // namespace clipmill
