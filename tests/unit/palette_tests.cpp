#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "picture/calculator_palette.h"

namespace clipmill {
namespace {

PaletteTables FilledPalette() {
    PaletteTables tables;
    FillCalculatorPalette(tables);
    return tables;
}

ColourValue Entry(const PaletteTables& tables, int index) {
    return static_cast<ColourValue>(tables.CalculatorPalette[static_cast<std::size_t>(index)]);
}

struct PaletteRow {
    int Index;
    int Red;
    int Green;
    int Blue;
};

TEST(CalculatorPalette, TellingRowsFollowTheRule) {
    const PaletteTables tables = FilledPalette();
    const PaletteRow rows[] = {
        {0, 0, 0, 0},   {1, 0, 32, 8},     {7, 0, 227, 57},      {8, 8, 0, 66},        {31, 24, 227, 255},
        {32, 33, 4, 0}, {224, 231, 28, 0}, {254, 255, 223, 247}, {255, 255, 255, 255},
    };
    for (const PaletteRow& row : rows) {
        EXPECT_EQ(Entry(tables, row.Index), MakeColour(row.Red, row.Green, row.Blue)) << "index " << row.Index;
    }
}

TEST(CalculatorPalette, EntriesAreDistinctColoursAndTheTailStaysZero) {
    const PaletteTables tables = FilledPalette();
    std::set<std::int32_t> distinct(tables.CalculatorPalette.begin(), tables.CalculatorPalette.begin() + 256);
    EXPECT_EQ(distinct.size(), 256U);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(Entry(tables, i) >> 24, 0U) << "index " << i;
    }
    for (int i = 256; i <= 260; ++i) {
        EXPECT_EQ(tables.CalculatorPalette[static_cast<std::size_t>(i)], 0) << "index " << i;
    }
}

int Distance(ColourValue a, ColourValue b) {
    return std::abs(Red(a) - Red(b)) + std::abs(Green(a) - Green(b)) + std::abs(Blue(a) - Blue(b));
}

struct MatchRow {
    ColourValue Colour;
    std::int32_t Expected;
    int ExpectedDistance;
};

TEST(NearestPaletteIndex, MatchesTheWorkedExamples) {
    const PaletteTables tables = FilledPalette();
    const MatchRow rows[] = {
        {MakeColour(0, 0, 0), 0, 0},     {MakeColour(255, 255, 255), 255, 0}, {MakeColour(255, 0, 0), 224, 52},
        {MakeColour(0, 255, 0), 7, 85},  {MakeColour(0, 0, 255), 24, 81},     {MakeColour(128, 128, 128), 140, 59},
        {MakeColour(0, 20, 0), 0, 20},    // entry 1 (0, 32, 8) is at the same distance: the lower index wins
        {MakeColour(14, 255, 0), 7, 99},  // the farthest any colour lies from the palette
    };
    for (const MatchRow& row : rows) {
        const std::int32_t found = NearestPaletteIndex(tables, row.Colour);
        EXPECT_EQ(found, row.Expected) << "colour " << Red(row.Colour) << "," << Green(row.Colour) << ","
                                       << Blue(row.Colour);
        EXPECT_EQ(Distance(row.Colour, Entry(tables, found)), row.ExpectedDistance);
    }
}

TEST(NearestPaletteIndex, EveryPaletteColourMatchesItself) {
    const PaletteTables tables = FilledPalette();
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(NearestPaletteIndex(tables, Entry(tables, i)), i);
    }
}

// Entries 256..260 are 0 (black); if they took part, black-ish colours could match them instead of entry 0.
TEST(NearestPaletteIndex, NeverAnswersPastTheLastEntry) {
    PaletteTables tables = FilledPalette();
    tables.CalculatorPalette[256] = static_cast<std::int32_t>(MakeColour(14, 255, 0));
    EXPECT_EQ(NearestPaletteIndex(tables, MakeColour(14, 255, 0)), 7);
}

}  // namespace
}  // namespace clipmill
