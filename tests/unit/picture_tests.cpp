#include <gtest/gtest.h>

#include "picture/colour_tables.h"
#include "platform/picture.h"

namespace clipmill {
namespace {

TEST(SymbolAlphabet, DigitsThenCapitalsForPlacesOneToThirtyFive) {
    ColourTables tables;
    FillSymbolAlphabet(tables);
    std::string symbols;
    for (int n = 1; n <= 35; ++n) {
        symbols.push_back(static_cast<char>(tables.SymbolAlphabet[static_cast<std::size_t>(n)]));
    }
    EXPECT_EQ(symbols, "123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    for (int n : {0, 36, 37, 38, 39, 40}) {
        EXPECT_EQ(tables.SymbolAlphabet[static_cast<std::size_t>(n)], 0) << n;
    }
}

TEST(ColourTables, StartEmptyAndMarkEachColourAlone) {
    ColourTables tables;
    EXPECT_EQ(tables.SymbolTable.size(), ColourValueCount);
    const ColourValue highest = ColourValueCount - 1;
    for (ColourValue c : {ColourValue{0}, ColourValue{63}, ColourValue{64}, highest}) {
        EXPECT_FALSE(tables.Seen(c));
        tables.MarkSeen(c);
        EXPECT_TRUE(tables.Seen(c));
    }
    EXPECT_FALSE(tables.Seen(1));
    EXPECT_FALSE(tables.Seen(65));
    EXPECT_FALSE(tables.Seen(highest - 1));
}

// The one rule that the census, the sprite texts and the Qt images rely on instead of checking sizes themselves.
TEST(Picture, IsConsistentOnlyWithWidthTimesHeightPixels) {
    struct Case {
        const char* What;
        Picture Shape;
        bool Consistent;
    };
    const Case cases[] = {
        {"filled", Picture::Filled(3, 2, PureRed), true},
        {"default, empty", Picture{}, true},
        {"one side zero, no pixels", Picture{0, 5, {}}, true},
        {"a pixel short", Picture{3, 2, PixelStore(5, Black)}, false},
        {"a pixel over", Picture{3, 2, PixelStore(7, Black)}, false},
        {"negative sides, positive product", Picture{-3, -2, PixelStore(6, Black)}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.Shape.Consistent(), c.Consistent) << c.What;
    }
}

}  // namespace
}  // namespace clipmill
