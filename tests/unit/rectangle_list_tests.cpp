#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selection/rectangle_list.h"

namespace clipmill {
namespace {

template <typename T>
void ExpectProblem(const Parsed<T>& result, const std::string& part, const std::string& text) {
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << text;
    EXPECT_NE(std::get<std::string>(result).find(part), std::string::npos)
        << text << " gave: " << std::get<std::string>(result);
}

TEST(ParseRectangle, ReadsTheFourFieldsWithinTheSelectionLimits) {
    EXPECT_EQ(std::get<SavedRectangle>(ParseRectangle("0,0,1,1")), (SavedRectangle{0, 0, 1, 1}));
    EXPECT_EQ(std::get<SavedRectangle>(ParseRectangle("800,650,35,35")), (SavedRectangle{800, 650, 35, 35}));
    EXPECT_EQ(std::get<SavedRectangle>(ParseRectangle(" 12, 7 ,16,8")), (SavedRectangle{12, 7, 16, 8}));

    const struct {
        const char* Text;
        const char* Problem;
    } bad[] = {
        {"801,0,1,1", "X 801 is outside 0 to 800"},
        {"0,651,1,1", "Y 651 is outside 0 to 650"},
        {"0,0,0,1", "width 0 is outside 1 to 35"},
        {"0,0,1,36", "height 36 is outside 1 to 35"},
        {"-1,0,1,1", "X -1 is outside"},
        {"0,0,1", "expected 4 numbers"},
        {"0,0,1,1,1", "height \"1,1\" is not a whole"},
        {"a,0,1,1", "X \"a\" is not a whole number"},
        {"0,,1,1", "Y \"\" is not a whole number"},
        {"99999999999999999999,0,1,1", "outside 0 to 800"},
        {"+1,0,1,1", "not a whole number"},
    };
    for (const auto& c : bad) {
        ExpectProblem(ParseRectangle(c.Text), c.Problem, c.Text);
    }
}

TEST(ParseTileGrid, ReadsSidesAndAnOptionalOrigin) {
    const auto plain = std::get<TileGrid>(ParseTileGrid("16x8"));
    EXPECT_EQ(plain.TileWidth, 16);
    EXPECT_EQ(plain.TileHeight, 8);
    EXPECT_EQ(plain.X, 0);
    const auto shifted = std::get<TileGrid>(ParseTileGrid("35x1+800+650"));
    EXPECT_EQ(shifted.X, 800);
    EXPECT_EQ(shifted.Y, 650);

    for (const char* bad : {"16", "16x", "x16", "36x16", "16x0", "16x16+1", "16x16+801+0", "16x16+0+651", "16*16"}) {
        ExpectProblem(ParseTileGrid(bad), "grid", bad);
    }
}

TEST(ParseRectangleList, SkipsCommentsAndBlankLinesAndNamesTheBadLine) {
    const auto list = ParseRectangleList("# hero\n0,0,16,16   # standing\n\n  \r\n16,0,16,16\r\n32,0,16,16");
    EXPECT_EQ(std::get<std::vector<SavedRectangle>>(list),
              (std::vector<SavedRectangle>{{0, 0, 16, 16}, {16, 0, 16, 16}, {32, 0, 16, 16}}));
    EXPECT_TRUE(std::get<std::vector<SavedRectangle>>(ParseRectangleList("")).empty());
    ExpectProblem(ParseRectangleList("0,0,1,1\n# fine\n0,0,1,99\n"), "line 3: rectangle \"0,0,1,99\"", "line 3");
}

TEST(Tiles, CutsWholeTilesRowByRowFromTheOrigin) {
    const TileGrid grid{16, 8, 4, 2};
    // 40 x 20 from (4, 2): columns at 4 and 20 (36 would end at 52), rows at 2 (10 would end at 18, 18 at 26).
    EXPECT_EQ(TileCount(grid, 40, 20), 4);
    EXPECT_EQ(Tiles(grid, 40, 20),
              (std::vector<SavedRectangle>{{4, 2, 16, 8}, {20, 2, 16, 8}, {4, 10, 16, 8}, {20, 10, 16, 8}}));
    EXPECT_EQ(TileCount(grid, 19, 20), 0);   // no whole column
    EXPECT_TRUE(Tiles(grid, 3, 3).empty());  // the origin lies past the picture
    EXPECT_EQ(TileCount(TileGrid{1, 1, 0, 0}, 16384, 16384), 16384LL * 16384);
}

TEST(SavedRectangles, GivesTheTablesSavedEntriesInOrder) {
    SelectionState selection;
    for (std::size_t i = 0; i < selection.Saved.X.size(); ++i) {
        const auto n = static_cast<std::int32_t>(i);
        selection.Saved.X[i] = n;
        selection.Saved.Y[i] = n + 1;
        selection.Saved.Width[i] = 1 + n % 35;
        selection.Saved.Height[i] = 2;
    }
    selection.SavedCount = 2;
    EXPECT_EQ(SavedRectangles(selection), (std::vector<SavedRectangle>{{0, 1, 1, 2}, {1, 2, 2, 2}}));
    // A count past the table, or below 0, reads only the entries that exist.
    selection.SavedCount = 100000;
    const std::vector<SavedRectangle> all = SavedRectangles(selection);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(SavedSpriteCapacity));
    EXPECT_EQ(all.back(), (SavedRectangle{400, 401, 1 + 400 % 35, 2}));
    selection.SavedCount = -1;
    EXPECT_TRUE(SavedRectangles(selection).empty());
}

}  // namespace
}  // namespace clipmill
