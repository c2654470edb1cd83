// The export command writes the sprite export from a SymbolGrid taken from the rows as they are decoded, without
// the picture; the window program writes it from the picture. Both must give the same text, byte for byte.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "export/export_texts.h"
#include "export/symbol_grid.h"
#include "picture/census.h"
#include "selection/rectangle_list.h"
#include "tests/support/census_reference.h"
#include "tests/support/picture_writers.h"

namespace clipmill {
namespace {

struct Round {
    std::vector<std::uint8_t> Png;
    std::vector<SavedRectangle> Rectangles;
    PixelWindow Window;  // what the grid keeps: the rectangles' union, or a grid's reach
};

// Runs of up to 36 colours (the 36th place has no symbol and writes "0"), and rectangles that may reach past the
// picture's right and bottom sides.
Round MakeRound(TestNoise& noise, bool unbounded) {
    const int width = 1 + static_cast<int>(noise.Below(60));
    const int height = 1 + static_cast<int>(noise.Below(60));
    const int colours = 1 + static_cast<int>(noise.Below(ColourLimit));
    std::vector<ColourValue> pixels;
    while (pixels.size() < static_cast<std::size_t>(width * height)) {
        const ColourValue c = MakeColour(static_cast<int>(7 * noise.Below(static_cast<std::uint32_t>(colours))), 3, 9);
        pixels.insert(pixels.end(), 1 + noise.Below(9), c);
    }
    pixels.resize(static_cast<std::size_t>(width * height));
    Round round{WriteRgbPng(width, height, pixels), {}, {}};
    const int count = 1 + static_cast<int>(noise.Below(6));
    for (int i = 0; i < count; ++i) {
        const SavedRectangle r{static_cast<std::int32_t>(noise.Below(static_cast<std::uint32_t>(width + 3))),
                               static_cast<std::int32_t>(noise.Below(static_cast<std::uint32_t>(height + 3))),
                               1 + static_cast<std::int32_t>(noise.Below(35)),
                               1 + static_cast<std::int32_t>(noise.Below(35))};
        round.Rectangles.push_back(r);
        round.Window = round.Window.Joined(
            unbounded ? PixelWindow{r.X, r.Y, PixelWindow::Unbounded, PixelWindow::Unbounded}
                      : PixelWindow{r.X, r.Y, std::int64_t{r.X} + r.Width, std::int64_t{r.Y} + r.Height});
    }
    return round;
}

TEST(SymbolGrid, WritesTheSpriteExportThePictureWrites) {
    TestNoise noise(17);
    for (int n = 0; n < 60; ++n) {
        const Round round = MakeRound(noise, n % 3 == 0);
        FreshTables withPicture;
        const ColourCensus whole =
            DecodeAndCount(round.Png, withPicture.Colours, withPicture.Palette, CensusEnd::WholePicture);
        ASSERT_TRUE(std::holds_alternative<CensusResult>(whole)) << "round " << n;
        const Picture& picture = *std::get<CensusResult>(whole).ThePicture;

        FreshTables withGrid;
        SymbolGrid grid(withGrid.Colours, round.Window);
        const ColourCensus rows =
            DecodeAndCount(round.Png, withGrid.Colours, withGrid.Palette, CensusEnd::WholePicture, &grid);
        ASSERT_TRUE(std::holds_alternative<CensusResult>(rows)) << "round " << n;
        EXPECT_EQ(std::get<CensusResult>(rows).ThePicture, nullptr);
        EXPECT_EQ(withGrid.Palette.PaletteIndexList, withPicture.Palette.PaletteIndexList);
        grid.GiveSymbols(std::get<CensusResult>(rows).Colours);

        EXPECT_EQ(grid.Width(), picture.Width);
        EXPECT_EQ(grid.Height(), picture.Height);
        EXPECT_EQ(SpriteExportText(round.Rectangles, withGrid.Colours, grid),
                  SpriteExportText(round.Rectangles, withPicture.Colours, &picture))
            << "round " << n;
    }
}

// Past the limit the census refuses the picture, whether or not the picture is kept, and the grid records no
// place the refusal could not use.
TEST(SymbolGrid, APictureOfTooManyColoursIsRefusedAlike) {
    std::vector<ColourValue> pixels;
    for (int i = 0; i < 2 * ColourLimit; ++i) {
        pixels.push_back(MakeColour(i, 1, 2));
    }
    const std::vector<std::uint8_t> png = WriteRgbPng(ColourLimit, 2, pixels);
    FreshTables tables;
    SymbolGrid grid(tables.Colours, {0, 0, PixelWindow::Unbounded, PixelWindow::Unbounded});
    const ColourCensus rows = DecodeAndCount(png, tables.Colours, tables.Palette, CensusEnd::WholePicture, &grid);
    ASSERT_TRUE(std::holds_alternative<PictureError>(rows));
    EXPECT_EQ(std::get<PictureError>(rows).Kind, PictureErrorKind::TooManyColours);
    EXPECT_EQ(std::get<PictureError>(rows).ColourCount, 2 * ColourLimit);
    EXPECT_EQ(grid.Height(), 1) << "the row that passed the limit was handed on";
}

}  // namespace
}  // namespace clipmill
