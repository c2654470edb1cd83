#include <gtest/gtest.h>

#include "picture/colour_tables.h"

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

}  // namespace
}  // namespace clipmill
