/*
 * Checks the reduction of a picture to a limited number of palette colours by comparing it with a
 * simpler reference method. Generated pictures go through ReduceToPalette, which changes them in
 * place and returns figures that the tests work out again by themselves. The reference,
 * SnapThenMergeClosest, gives an upper bound for the total colour distance, and the snap without
 * any merging gives the lower bound. All tests share one constant palette, filled before they run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "picture/reduce.h"

namespace clipmill {
namespace {

PaletteTables FilledPalette() {
    PaletteTables tables;
    FillCalculatorPalette(tables);
    return tables;
}

const PaletteTables Palette = FilledPalette();

ColourValue Entry(int index) {
    return static_cast<ColourValue>(Palette.CalculatorPalette[static_cast<std::size_t>(index)]);
}

// Sum of the channel differences, from 0 to 765. The bounds and figures in these tests are all
// measured this way.
int Distance(ColourValue a, ColourValue b) {
    return std::abs(Red(a) - Red(b)) + std::abs(Green(a) - Green(b)) + std::abs(Blue(a) - Blue(b));
}

std::int64_t TotalDistance(const Picture& before, const Picture& after) {
    std::int64_t total = 0;
    // Both pictures must have the same number of pixels, as the first one's count indexes both.
    for (std::size_t i = 0; i < before.Pixels.size(); ++i) {
        total += Distance(before.Pixels[i], after.Pixels[i]);
    }
    return total;
}

std::set<ColourValue> ColoursOf(const Picture& p) { return {p.Pixels.begin(), p.Pixels.end()}; }

// The plain way: snap, then merge the two closest entries left (the smaller group into the larger) until the
// limit holds. Its total distance is what the reduction must never exceed.
std::int64_t SnapThenMergeClosest(const Picture& picture, int limit) {
    // Counts pixels per palette entry, then merges groups until at most `limit` are left. The
    // limit must be at least 1, because a merge needs two groups.
    std::map<int, std::int64_t> pixels;  // by entry
    std::vector<int> snapped;
    for (const ColourValue c : picture.Pixels) {
        snapped.push_back(NearestPaletteIndex(Palette, c));
        ++pixels[snapped.back()];
    }
    std::map<int, int> into;  // entry -> the entry it was merged into
    while (static_cast<int>(pixels.size()) > limit) {
        int bestA = -1;
        int bestB = -1;
        int best = 1 << 30;
        for (const auto& [a, countA] : pixels) {
            for (const auto& [b, countB] : pixels) {
                // a < b looks at each pair once and never at an entry with itself. The strict
                // comparison keeps the first pair found on a tie, so the result does not vary
                // between runs.
                if (a < b && Distance(Entry(a), Entry(b)) < best) {
                    best = Distance(Entry(a), Entry(b));
                    bestA = a;
                    bestB = b;
                }
            }
        }
        // The larger group stays, so fewer pixels change: with 5 and 3 pixels, the 3 move and the
        // kept group counts 8 from then on. Equal groups keep the lower index.
        const bool keepA = pixels[bestA] >= pixels[bestB];
        const int kept = keepA ? bestA : bestB;
        const int gone = keepA ? bestB : bestA;
        pixels[kept] += pixels[gone];
        pixels.erase(gone);
        into[gone] = kept;
    }
    std::int64_t total = 0;
    for (std::size_t i = 0; i < picture.Pixels.size(); ++i) {
        int e = snapped[i];
        // An entry that took in others may itself be merged later, so the chain is followed to its
        // end. It cannot loop, because a merged entry is erased and never kept again.
        while (into.contains(e)) {
            e = into[e];
        }
        // Measured from the original pixel to its final entry, not added up over the single
        // merges.
        total += Distance(picture.Pixels[i], Entry(e));
    }
    return total;
}

// Deterministic noise: the same pictures on every run.
std::uint32_t Next(std::uint32_t& state) {
    // Unsigned arithmetic wraps, which this relies on. The low bits of such a generator repeat
    // quickly, so they are dropped, and the remaining 24 bits fill the three colour channels.
    state = state * 1664525U + 1013904223U;
    return state >> 8;
}

Picture Noise(int width, int height, std::uint32_t seed, std::uint32_t mask) {
    Picture p = Picture::Filled(width, height, Black);
    for (ColourValue& c : p.Pixels) {
        // The mask sets the range of colours: 0xC0C0C0 leaves each channel 4 levels, so 64 colours
        // at most, and 0x3F3F3F keeps channels below 64. The seed is a local copy, so the same
        // arguments give the same picture.
        c = Next(seed) & mask;
    }
    return p;
}

Picture Gradient(int width, int height) {
    Picture p = Picture::Filled(width, height, Black);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Width and height must be at least 2, or the divisions would be by zero.
            p.At(x, y) = MakeColour(x * 255 / (width - 1), y * 255 / (height - 1), (x + y) % 256);
        }
    }
    return p;
}

// `count` palette entries spread over the palette, each as a band of `band` pixels.
Picture PaletteBands(int count, int band) {
    Picture p = Picture::Filled(band, count, Black);
    for (int y = 0; y < count; ++y) {
        for (int x = 0; x < band; ++x) {
            // Spreads the indices from 0 to 255: with 37 bands, row 1 takes entry 255 / 36 = 7 and
            // row 36 takes entry 255. The max() avoids dividing by zero for a single band, which
            // gets entry 0.
            p.At(x, y) = Entry(y * 255 / std::max(count - 1, 1));
        }
    }
    return p;
}

// A sprite sheet's look: flat areas of a few shades of many hues, slightly off the palette.
Picture Sheet() {
    Picture p = Picture::Filled(96, 64, MakeColour(40, 160, 60));
    std::uint32_t seed = 7;
    for (int cell = 0; cell < 24; ++cell) {
        const int x0 = (cell % 6) * 16;
        const int y0 = (cell / 6) * 16;
        const ColourValue base = Next(seed) & 0xFFFFFF;
        for (int y = 2; y < 14; ++y) {
            for (int x = 3; x < 13; ++x) {
                // Gives 0, 20 or 40, so a cell has up to three shades, and 24 cells plus the
                // background make at most 73 colours. Blue is left unshaded.
                const int shade = (x + y) % 3 * 20;
                p.At(x0 + x, y0 + y) =
                    MakeColour(std::min(Red(base) + shade, 255), std::min(Green(base) + shade, 255), Blue(base));
            }
        }
    }
    return p;
}

struct Case {
    std::string Name;
    Picture Before;
};

std::vector<Case> Cases() {
    return {
        {"one pixel", Picture::Filled(1, 1, MakeColour(14, 255, 0))},
        {"noise of every colour", Noise(64, 48, 1, 0xFFFFFF)},
        {"noise of dark colours", Noise(40, 40, 2, 0x3F3F3F)},
        {"noise of few levels", Noise(50, 30, 3, 0xC0C0C0)},
        {"gradient", Gradient(120, 40)},
        {"37 palette entries", PaletteBands(37, 3)},
        {"60 palette entries", PaletteBands(60, 2)},
        {"sheet", Sheet()},
    };
}

TEST(ReduceToPalette, GivesAtMost36PaletteColoursNoFartherThanThePlainWay) {
    std::set<ColourValue> palette;
    for (int i = 0; i < 256; ++i) {
        palette.insert(Entry(i));
    }
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name);
        // Works on a copy, as the original is needed for the figures, the reference and the second
        // run.
        Picture after = c.Before;
        const ReductionFigures figures = ReduceToPalette(after, Palette);
        ASSERT_EQ(after.Width, c.Before.Width);
        ASSERT_EQ(after.Height, c.Before.Height);
        const std::set<ColourValue> colours = ColoursOf(after);
        for (const ColourValue colour : colours) {
            EXPECT_TRUE(palette.contains(colour)) << colour;
        }
        EXPECT_LE(colours.size(), 36U);
        EXPECT_EQ(figures.ColoursBefore, static_cast<std::int64_t>(ColoursOf(c.Before).size()));
        EXPECT_EQ(figures.ColoursAfter, static_cast<std::int64_t>(colours.size()));
        EXPECT_EQ(figures.Pixels, static_cast<std::int64_t>(c.Before.Pixels.size()));
        EXPECT_EQ(figures.TotalDistance, TotalDistance(c.Before, after));
        // The reference must use the same limit as the default of ReduceToPalette, or the two
        // totals would not be comparable.
        EXPECT_LE(figures.TotalDistance, SnapThenMergeClosest(c.Before, 36));

        Picture again = c.Before;
        ReduceToPalette(again, Palette);
        EXPECT_EQ(again.Pixels, after.Pixels) << "not deterministic";
    }
}

TEST(ReduceToPalette, PaletteColoursWithinTheLimitStayAsTheyAre) {
    for (const int count : {1, 2, 35, 36}) {
        const Picture before = PaletteBands(count, 4);
        Picture after = before;
        const ReductionFigures figures = ReduceToPalette(after, Palette);
        EXPECT_EQ(after.Pixels, before.Pixels) << count;
        EXPECT_EQ(figures.TotalDistance, 0) << count;
        EXPECT_EQ(figures.ColoursAfter, count);
    }
}

// Without a limit the reduction is the snap alone, which must be NearestPaletteIndex colour for colour.
TEST(ReduceToPalette, SnapsEachColourByThePaletteMatchsRule) {
    // The size is only known at the end, so the pixels are collected first and then declared as
    // one row. The loops give 52 * 86 * 52 = 232,544 colours, and Width and Height must match that
    // count plus the tie added after them.
    Picture grid = Picture::Filled(1, 0, Black);
    grid.Pixels.clear();
    for (int r = 0; r <= 255; r += 5) {
        for (int g = 0; g <= 255; g += 3) {
            for (int b = 0; b <= 255; b += 5) {
                grid.Pixels.push_back(MakeColour(r, g, b));
            }
        }
    }
    grid.Pixels.push_back(MakeColour(0, 20, 0));  // a tie: entry 0, not 1
    grid.Width = static_cast<std::int32_t>(grid.Pixels.size());
    grid.Height = 1;
    Picture after = grid;
    // 256 allows as many colours as the palette has entries, so no groups need merging.
    const ReductionFigures figures = ReduceToPalette(after, Palette, 256);
    std::int64_t floor = 0;
    for (std::size_t i = 0; i < grid.Pixels.size(); ++i) {
        const ColourValue expected = Entry(NearestPaletteIndex(Palette, grid.Pixels[i]));
        ASSERT_EQ(after.Pixels[i], expected) << "colour " << grid.Pixels[i];
        floor += Distance(grid.Pixels[i], expected);
    }
    EXPECT_EQ(figures.TotalDistance, floor);
}

// No limit can bring the total below the snap's, where every colour keeps its own nearest entry.
TEST(ReduceToPalette, NeverGoesBelowTheSnap) {
    for (const Case& c : Cases()) {
        Picture snapped = c.Before;
        const ReductionFigures floor = ReduceToPalette(snapped, Palette, 256);
        Picture reduced = c.Before;
        EXPECT_GE(ReduceToPalette(reduced, Palette).TotalDistance, floor.TotalDistance) << c.Name;
    }
}

TEST(ReduceToPalette, MeanDistanceHasTwoDecimalsRoundedHalfUp) {
    struct Row {
        std::int64_t Total;
        std::int64_t Pixels;
        std::string Text;
    };
    // Zero pixels must give "0.00" rather than a division by zero. 1 / 200 is 0.005, exactly half
    // a hundredth, and goes up to "0.01".
    for (const Row& row : {Row{0, 0, "0.00"}, Row{0, 5, "0.00"}, Row{1, 3, "0.33"}, Row{2, 3, "0.67"},
                           Row{1, 200, "0.01"}, Row{250, 100, "2.50"}, Row{99 * 7, 7, "99.00"}}) {
        ReductionFigures figures;
        figures.TotalDistance = row.Total;
        figures.Pixels = row.Pixels;
        EXPECT_EQ(MeanDistanceText(figures), row.Text) << row.Total << "/" << row.Pixels;
    }
}

}  // namespace
}  // namespace clipmill
