/*
 * Checks four steps of sprite selection: choosing the background from a picture's border, fitting
 * a frame to what lies under it, finding the regions of a whole picture, and merging overlapping
 * rectangles. Pictures are drawn from character art or filled rectangles, so the expected boxes
 * can be counted by hand. Fitting and merging run mostly from tables of named rows. The region
 * finder is also compared with a simple flood on random pictures, and merging is checked on random
 * rectangles by the properties its result must have.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "selection/sprite_regions.h"

namespace clipmill {

// Lets GoogleTest and the failure messages below show a rectangle as x,y,width,height.
std::ostream& operator<<(std::ostream& out, const PixelRect& r) {
    return out << r.X << "," << r.Y << "," << r.Width << "," << r.Height;
}

namespace {

// The tie tests depend on the numeric order of these values: both Green and Red must be lower than
// Blue.
constexpr ColourValue Green = MakeColour(0, 160, 0);
constexpr ColourValue Red = MakeColour(255, 0, 0);
constexpr ColourValue Blue = MakeColour(0, 0, 255);

// '.' green, '#' red, 'b' blue.
Picture Art(std::initializer_list<const char*> rows) {
    // The first row sets the width, so there must be at least one row and the others must be as
    // long as the first.
    const std::vector<std::string> lines(rows.begin(), rows.end());
    Picture p =
        Picture::Filled(static_cast<std::int32_t>(lines[0].size()), static_cast<std::int32_t>(lines.size()), Green);
    for (std::int32_t y = 0; y < p.Height; ++y) {
        for (std::int32_t x = 0; x < p.Width; ++x) {
            const char c = lines[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            p.At(x, y) = c == '#' ? Red : c == 'b' ? Blue : Green;
        }
    }
    return p;
}

// Right() and Bottom() are exclusive, and nothing is clipped: the rectangle must lie within the
// picture.
void Fill(Picture& p, const PixelRect& r, ColourValue colour) {
    for (std::int32_t y = r.Y; y < r.Bottom(); ++y) {
        for (std::int32_t x = r.X; x < r.Right(); ++x) {
            p.At(x, y) = colour;
        }
    }
}

// ---- The background -----------------------------------------------------------------------------------------------

TEST(BorderBackground, MostCommonBorderColourWhateverTheInsideHolds) {
    // Red leads in the whole picture with 10 pixels to 8 green, but the border holds 8 green, 4
    // red and 2 blue.
    const Picture p = Art({
        "..#..",
        ".###.",
        "b###b",
        ".###.",
    });
    EXPECT_EQ(BorderBackground(p), Green);
}

TEST(BorderBackground, ATieGoesToTheLowerColourValue) {
    // Six blue and six green border pixels; green (0x00A000) is the lower value.
    const Picture p = Art({
        "bbbb",
        "b##.",
        "b#..",
        "....",
    });
    EXPECT_EQ(BorderBackground(p), Green);
    // Here the counts are given directly: Red and Blue tie at 3, and Red has the lower value.
    EXPECT_EQ(MostCommonColour({{Red, 3}, {Blue, 3}, {Green, 2}}), Red);
}

TEST(BorderBackground, OneRowAndOneColumnCountEachPixelOnce) {
    // When the picture is one pixel thick its opposite edges are the same pixels. Green leads with
    // 3 of 6 in the row and 2 of 4 in the column.
    EXPECT_EQ(BorderBackground(Art({"##.b.."})), Green);
    EXPECT_EQ(BorderBackground(Art({"#", ".", "b", "."})), Green);
    EXPECT_EQ(BorderBackground(Art({"#"})), Red);
}

// ---- The fit ------------------------------------------------------------------------------------------------------

struct FitRow {
    const char* Name;
    Picture ThePicture;
    PixelRect Frame;
    // Empty when no pixel under the frame differs from the background, which includes a frame
    // wholly off the picture.
    std::optional<PixelRect> Fitted;
};

// GoogleTest calls this to describe the parameter, so a failure shows the row's name instead of a
// dump of its contents.
void PrintTo(const FitRow& row, std::ostream* out) { *out << row.Name; }

// A picture wider and higher than the selection's corner limits, with one sprite near them.
Picture NearTheLimits() {
    Picture p = Picture::Filled(860, 700, Green);
    // Covers x 820 to 830 and y 660 to 665. With the corner held at 800,650 the fit must be 831 -
    // 800 = 31 wide and 666 - 650 = 16 high to reach its far side.
    Fill(p, {820, 660, 11, 6}, Red);
    // Its corner is below both limits, so the whole 4x4 box is expected unchanged.
    Fill(p, {790, 640, 4, 4}, Blue);
    return p;
}

// Two 20-pixel sprites that touch: together 40 wide.
Picture TouchingPair() {
    Picture p = Picture::Filled(60, 30, Green);
    // The pair spans x 5 to 44 and y 5 to 17. A frame over x 20 to 29 is expected to keep its own
    // columns and tighten only to the rows in use, giving 20,5,10,13.
    Fill(p, {5, 5, 20, 10}, Red);
    Fill(p, {25, 8, 20, 10}, Blue);
    return p;
}

// A bar longer than the margin around the frame: the flood stops at the margin, and the fit is the shrink.
Picture LongBar() {
    Picture p = Picture::Filled(400, 20, Green);
    Fill(p, {10, 5, 380, 3}, Red);
    return p;
}

std::vector<FitRow> FitRows() {
    // Three sprites with the boxes 2,1,3,3 (red), 8,2,2,2 (blue) and 6,5,2,2 (the diagonal pair).
    // A frame touching the first two gets their union, x 2 to 9 and y 1 to 3, which is 8x3.
    const Picture sprites = Art({
        "............",
        "..##........",
        "..###....b..",
        "...#....bb..",
        "............",
        "......#.....",
        ".......#....",
        "............",
    });
    return {
        {"WhollyInside", sprites, {1, 0, 5, 5}, PixelRect{2, 1, 3, 3}},
        {"SticksOut", sprites, {3, 2, 1, 1}, PixelRect{2, 1, 3, 3}},
        {"TwoUnderOneFrame", sprites, {3, 1, 7, 3}, PixelRect{2, 1, 8, 3}},
        {"DiagonalNeighbourJoins", sprites, {6, 5, 1, 1}, PixelRect{6, 5, 2, 2}},
        {"OnlyBackgroundMovesNothing", sprites, {5, 0, 3, 2}, std::nullopt},
        {"FramePartlyOffThePicture", sprites, {8, 2, 35, 35}, PixelRect{8, 2, 2, 2}},
        {"FrameWhollyOffThePicture", sprites, {100, 100, 10, 10}, std::nullopt},
        {"OneColourPicture", Picture::Filled(40, 40, Red), {0, 0, 10, 10}, std::nullopt},
        {"TouchingSpritesShrinkToTheFrame", TouchingPair(), {20, 0, 10, 35}, PixelRect{20, 5, 10, 13}},
        {"LongerThanTheMarginShrinks", LongBar(), {100, 0, 12, 10}, PixelRect{100, 5, 12, 3}},
        // The sprite's corner lies past 800 and 650: the fit starts at the limit and still holds it.
        {"CornerPastTheLimits", NearTheLimits(), {800, 650, 35, 35}, PixelRect{800, 650, 31, 16}},
        {"SpriteAcrossTheLimits", NearTheLimits(), {792, 642, 2, 2}, PixelRect{790, 640, 4, 4}},
    };
}

class FitTable : public ::testing::TestWithParam<FitRow> {};

TEST_P(FitTable, FitsTheFrameToTheSpriteUnderIt) {
    const FitRow& row = GetParam();
    // The background comes from each row's own picture, not from Green. That is why the all-red
    // picture has no sprite: red is its background.
    EXPECT_EQ(FitSprite(row.ThePicture, BorderBackground(row.ThePicture), row.Frame), row.Fitted);
}

// GoogleTest needs these names to be unique and made of letters, digits and underscores, so a new
// row's Name must follow that too.
INSTANTIATE_TEST_SUITE_P(Rows, FitTable, ::testing::ValuesIn(FitRows()),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(Fit, TheBackgroundDecidesWhatIsASprite) {
    // Green and blue tie on the border; green is the background, so the blue corner is the sprite. Named blue, the
    // background leaves the green pixels as the sprite.
    const Picture p = Art({
        "bbbb",
        "b...",
        "b...",
        "....",
    });
    EXPECT_EQ(FitSprite(p, BorderBackground(p), {0, 0, 2, 2}), (PixelRect{0, 0, 4, 3}));
    // Only the green pixel at 1,1 lies under the frame, but the sprite it belongs to spans x 0 to
    // 3 and y 1 to 3.
    EXPECT_EQ(FitSprite(p, Blue, {0, 0, 2, 2}), (PixelRect{0, 1, 4, 3}));
}

// ---- Regions of a whole picture -----------------------------------------------------------------------------------

// The regions by a plain flood from every pixel, to check the row-by-row finder against.
std::vector<PixelRect> FloodRegions(const Picture& p, ColourValue background) {
    std::vector<std::uint8_t> seen(p.Pixels.size());
    std::vector<PixelRect> regions;
    // Row-major index into both seen and the pixels. It does no range check, so callers test
    // Contains first.
    const auto at = [&p](std::int32_t x, std::int32_t y) { return static_cast<std::size_t>(y) * p.Width + x; };
    for (std::int32_t y0 = 0; y0 < p.Height; ++y0) {
        for (std::int32_t x0 = 0; x0 < p.Width; ++x0) {
            if (seen[at(x0, y0)] != 0 || p.At(x0, y0) == background) {
                continue;
            }
            // The bounds are inclusive, hence the + 1 when they become a width and height; a lone
            // pixel gives 1x1.
            std::int32_t left = x0, top = y0, right = x0, bottom = y0;
            std::vector<std::pair<std::int32_t, std::int32_t>> stack{{x0, y0}};
            // Pixels are marked when pushed, not when popped, so none enters the stack twice.
            seen[at(x0, y0)] = 1;
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                bottom = std::max(bottom, y);
                for (std::int32_t ny = y - 1; ny <= y + 1; ++ny) {
                    for (std::int32_t nx = x - 1; nx <= x + 1; ++nx) {
                        // Contains must come first, since neighbours of edge pixels can lie
                        // outside. All eight neighbours count, so corners join, and colours are
                        // compared only with the background, so red and blue join too.
                        if (p.Contains(nx, ny) && seen[at(nx, ny)] == 0 && p.At(nx, ny) != background) {
                            seen[at(nx, ny)] = 1;
                            stack.emplace_back(nx, ny);
                        }
                    }
                }
            }
            regions.push_back({left, top, right - left + 1, bottom - top + 1});
        }
    }
    // The vectors are compared element by element, so order matters. The scan meets regions by
    // their first pixel, not their left side: one starting at x 5 but reaching back to x 0 lower
    // down is found after one starting at x 3, yet sorts before it if their tops are equal.
    std::sort(regions.begin(), regions.end(), [](const PixelRect& a, const PixelRect& b) {
        return std::tie(a.Y, a.X, a.Width, a.Height) < std::tie(b.Y, b.X, b.Width, b.Height);
    });
    return regions;
}

TEST(Regions, EqualAPlainFloodOnRandomPictures) {
    // A fixed seed gives the same pictures on each run, so a reported round can be reproduced.
    std::mt19937 random(29);
    for (int round = 0; round < 200; ++round) {
        const auto width = static_cast<std::int32_t>(1 + random() % 40);
        const auto height = static_cast<std::int32_t>(1 + random() % 30);
        Picture p = Picture::Filled(width, height, Green);
        // Eighths of the pixels to colour: 0 leaves the picture empty, 7 fills about seven in
        // eight.
        const auto density = random() % 8;  // from sparse dots to nearly solid
        for (ColourValue& pixel : p.Pixels) {
            if (random() % 8 < density) {
                pixel = random() % 2 != 0 ? Red : Blue;
            }
        }
        // Green is named outright because in a dense picture the border may be mostly another
        // colour.
        ASSERT_EQ(FindRegions(p, Green), FloodRegions(p, Green)) << "round " << round;
    }
}

TEST(Regions, SpiralAndUShapesJoinLate) {
    // Arms that meet only at the bottom, and a ring around another region: the finder must join and keep both.
    const Picture p = Art({
        "#.#.#....#####",
        "#.#.#....#...#",
        "#.#.#....#.b.#",
        "##.##....#...#",
        ".........#####",
    });
    EXPECT_EQ(FindRegions(p, Green), FloodRegions(p, Green));
    // The three arms look separate until row 3, where 1,3 and 3,3 touch the middle arm's end at
    // 2,2 by their corners. The blue pixel lies inside the ring's box but touches none of its
    // pixels, so it stays a region of its own.
    EXPECT_THAT(FindRegions(p, Green),
                ::testing::ElementsAre(PixelRect{0, 0, 5, 4}, PixelRect{9, 0, 5, 5}, PixelRect{11, 2, 1, 1}));
}

// ---- Merging ------------------------------------------------------------------------------------------------------

struct MergeRow {
    const char* Name;
    std::vector<PixelRect> Given;
    std::vector<PixelRect> Merged;
};

void PrintTo(const MergeRow& row, std::ostream* out) { *out << row.Name; }

class MergeTable : public ::testing::TestWithParam<MergeRow> {};

// Order counts in this comparison. In GrowsOverAPassedOne the first rectangle overlaps neither of
// the others, but those two join into 5,3,26,18, which reaches over the first's x 0 to 10 and y 0
// to 5, so one pass over the pairs is not enough.
TEST_P(MergeTable, MergesUntilNoneOverlap) { EXPECT_EQ(MergeOverlapping(GetParam().Given), GetParam().Merged); }

// clang-format off
const MergeRow MergeRows[] = {
    {"TouchingStaySeparate", {{0, 0, 2, 2}, {2, 0, 2, 2}, {0, 2, 2, 2}}, {{0, 0, 2, 2}, {2, 0, 2, 2}, {0, 2, 2, 2}}},
    {"InsideJoinsItsHolder", {{2, 2, 1, 1}, {0, 0, 5, 5}}, {{0, 0, 5, 5}}},
    {"CornerOverlap", {{0, 0, 3, 3}, {2, 2, 3, 3}}, {{0, 0, 5, 5}}},
    // The merge of the second and third grows upward over the first, which the sweep had passed.
    {"GrowsOverAPassedOne", {{0, 0, 11, 6}, {20, 3, 11, 18}, {5, 10, 21, 3}}, {{0, 0, 31, 21}}},
    // Sorted in reading order, by top then left.
    {"ReadingOrder", {{9, 5, 1, 1}, {0, 5, 1, 1}, {4, 0, 1, 1}}, {{4, 0, 1, 1}, {0, 5, 1, 1}, {9, 5, 1, 1}}},
    {"Nothing", {}, {}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, MergeTable, ::testing::ValuesIn(MergeRows),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(Merge, RandomRectanglesEndWithNoneOverlapping) {
    std::mt19937 random(35);
    for (int round = 0; round < 100; ++round) {
        std::vector<PixelRect> given;
        for (int n = 0; n < 30; ++n) {
            // Corners fall in 0 to 99 and sides are 1 to 12, so no rectangle is empty and 30 of
            // them overlap often.
            given.push_back({static_cast<std::int32_t>(random() % 100), static_cast<std::int32_t>(random() % 100),
                             static_cast<std::int32_t>(1 + random() % 12),
                             static_cast<std::int32_t>(1 + random() % 12)});
        }
        const std::vector<PixelRect> merged = MergeOverlapping(given);
        for (std::size_t i = 0; i < merged.size(); ++i) {
            for (std::size_t j = i + 1; j < merged.size(); ++j) {
                const PixelRect& a = merged[i];
                const PixelRect& b = merged[j];
                // The strict comparisons let rectangles share an edge: one ending at Right() 2
                // does not overlap one starting at X 2.
                ASSERT_FALSE(a.X < b.Right() && b.X < a.Right() && a.Y < b.Bottom() && b.Y < a.Bottom())
                    << "round " << round << ": " << a << " and " << b;
            }
        }
        // Every given rectangle lies in one merged rectangle.
        for (const PixelRect& g : given) {
            // Without this check a merge that dropped rectangles, or returned nothing at all,
            // would pass the overlap test above.
            ASSERT_TRUE(std::any_of(merged.begin(), merged.end(),
                                    [&g](const PixelRect& m) {
                                        // Equal sides are allowed, because a rectangle that met no
                                        // other comes back as its own holder.
                                        return m.X <= g.X && m.Y <= g.Y && g.Right() <= m.Right() &&
                                               g.Bottom() <= m.Bottom();
                                    }))
                << "round " << round << ": " << g;
        }
    }
}

}  // namespace
}  // namespace clipmill
