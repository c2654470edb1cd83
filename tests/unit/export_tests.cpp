#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/clipboard.h"
#include "app/graphics_slots.h"
#include "export/export_texts.h"
#include "platform/fake/fake_platform.h"

namespace clipmill {
namespace {

using namespace std::string_literals;

const std::string SpriteLine = "\r\nAsm(prgmSPRITE\r\n"s;
const std::string EntryEnd = SpriteLine + "\r\n";
const std::string PaletteLine = "\r\nAsm(prgmPALETTE\r\n"s;

constexpr ColourValue Grass = MakeColour(0, 128, 0);
constexpr ColourValue Sky = MakeColour(0, 0, 200);
constexpr ColourValue Stone = MakeColour(90, 90, 90);
constexpr ColourValue Unnamed = MakeColour(1, 2, 3);  // a colour with no symbol

// A picture whose colours carry the symbols 1, 2 and A, as a load would have given them.
class SpriteExport : public ::testing::Test {
protected:
    SpriteExport() {
        FillSymbolAlphabet(Colours);
        Colours.SymbolTable[Grass] = '1';
        Colours.SymbolTable[Sky] = '2';
        Colours.SymbolTable[Stone] = 'A';
        // Rows: 1 1 2 / 2 A 1 / 0 1 2 (the last row holds a colour without symbol).
        Pixels.Width = 3;
        Pixels.Height = 3;
        Pixels.Pixels = {Grass, Grass, Sky, Sky, Stone, Grass, Unnamed, Grass, Sky};
    }

    // Places not saved in between stay 0 x 0 at 0,0, as in the window's table.
    void Save(std::int32_t number, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
        const auto at = static_cast<std::size_t>(number);
        Saved.resize(std::max(Saved.size(), at + 1));
        Saved[at] = {x, y, width, height};
    }

    std::string Text() const { return SpriteExportText(Saved, Colours, &Pixels); }

    ColourTables Colours;
    std::vector<SavedRectangle> Saved;
    Picture Pixels;
};

TEST_F(SpriteExport, WritesTheThirtyFiveCharacterExampleEntry) {
    Save(0, 0, 0, 3, 2);
    const std::string expected =
        "\"000,32,1"
        "1122A1" +
        EntryEnd;
    EXPECT_EQ(Text(), expected);
    EXPECT_EQ(expected.size(), 35U);
}

TEST_F(SpriteExport, NumbersEntriesWithThreeDigitsAndSkipsFlatEntriesWithoutRenumbering) {
    Save(0, 0, 0, 1, 0);  // height 0: skipped
    Save(1, 0, 0, 1, 1);
    Save(7, 1, 0, 1, 1);
    Save(123, 2, 0, 1, 1);
    Save(124, 0, 0, 2, -3);  // negative height: skipped
    Save(400, 1, 1, 1, 1);
    // Entries 2..6 and the others between stay at height 0 and are skipped too.
    const std::string expected =
        "\"001,11,11" + EntryEnd + "\"007,11,11" + EntryEnd + "\"123,11,12" + EntryEnd + "\"400,11,1A" + EntryEnd;
    EXPECT_EQ(Text(), expected);
}

TEST_F(SpriteExport, WritesTheSizeCharactersFromTheAlphabet) {
    struct Case {
        std::int32_t Width;
        std::int32_t Height;
        std::string Header;
    };
    const Case cases[] = {{35, 10, "\"000,ZA,1"}, {9, 9, "\"000,99,1"}, {1, 1, "\"000,11,1"}, {10, 35, "\"000,AZ,1"}};
    for (const Case& c : cases) {
        Saved.clear();
        Save(0, 0, 0, c.Width, c.Height);
        const std::string text = Text();
        EXPECT_EQ(text.substr(0, c.Header.size()), c.Header) << c.Width << "x" << c.Height;
        EXPECT_EQ(text.size(), 29U + static_cast<std::size_t>(c.Width * c.Height)) << c.Width << "x" << c.Height;
    }
}

// Every pixel of a rectangle writes one character, so the pixel piece always matches the size characters.
TEST_F(SpriteExport, WritesZeroWherePixelsHaveNothingToShow) {
    struct Case {
        const char* What;
        std::int32_t X, Y, Width, Height;
        std::string Pixels;
    };
    const Case cases[] = {
        {"reaching past the right and bottom edges", 1, 1, 3, 3,
         "A10"
         "120"
         "000"},
        {"wholly right of the picture", 5, 0, 2, 1, "00"},
        {"wholly below the picture", 0, 7, 2, 2, "0000"},
        {"left of and above the picture", -1, -1, 2, 2,
         "00"
         "01"},
        {"a colour without a symbol", 0, 2, 2, 1, "01"},
    };
    for (const Case& c : cases) {
        Saved.clear();
        Save(0, c.X, c.Y, c.Width, c.Height);
        const std::string header = "\"000,"s +
                                   static_cast<char>(Colours.SymbolAlphabet[static_cast<std::size_t>(c.Width)]) +
                                   static_cast<char>(Colours.SymbolAlphabet[static_cast<std::size_t>(c.Height)]) + ",1";
        EXPECT_EQ(Text(), header + c.Pixels + EntryEnd) << c.What;
    }
}

TEST_F(SpriteExport, WithoutAPictureEveryPixelWritesZero) {
    Save(0, 0, 0, 2, 3);
    Save(1, 4, 4, 1, 1);
    EXPECT_EQ(SpriteExportText(Saved, Colours, nullptr), "\"000,23,1000000" + EntryEnd + "\"001,11,10" + EntryEnd);
}

TEST_F(SpriteExport, SideOutsideTheAlphabetWritesNoSizeCharacter) {
    Save(0, 0, 0, 41, 1);
    Save(1, 0, 0, 0, 1);  // width 0: header only, no pixels
    const std::string expected = "\"000,1,1" + "112"s + std::string(38, '0') + EntryEnd + "\"001,1,1" + EntryEnd;
    EXPECT_EQ(Text(), expected);
}

TEST_F(SpriteExport, WritesOnlyTheTablesPlaces) {
    Save(SavedSpriteCapacity - 1, 0, 0, 1, 1);
    Save(SavedSpriteCapacity, 1, 0, 1, 1);  // one past the table: no entry "401"
    EXPECT_EQ(Text(), "\"400,11,11" + EntryEnd);
}

TEST(ExportSprites, PutsTheTextOfThePictureSpriteOnTheClipboard) {
    ColourTables colours;
    FillSymbolAlphabet(colours);
    colours.SymbolTable[Sky] = '7';
    GraphicsSlots slots;
    slots.Sprites[PictureSprite].Image = std::make_shared<const Picture>(Picture::Filled(2, 2, Sky));
    SelectionState selection;
    selection.Saved.Width[0] = 2;
    selection.Saved.Height[0] = 1;
    selection.SavedCount = 1;
    FakePlatform platform;

    ExportSprites(selection, colours, slots, platform);
    EXPECT_EQ(platform.Clipboard, "\"000,21,177" + EntryEnd);

    slots.Sprites[PictureSprite].Image.reset();
    ExportSprites(selection, colours, slots, platform);
    EXPECT_EQ(platform.Clipboard, "\"000,21,100" + EntryEnd);
    EXPECT_EQ(platform.ClipboardWrites, 2);
}

TEST(ExportSprites, AnEmptyExportEmptiesTheClipboard) {
    ColourTables colours;
    GraphicsSlots slots;
    SelectionState selection;
    FakePlatform platform;
    platform.Clipboard = "earlier content";
    ExportSprites(selection, colours, slots, platform);
    EXPECT_EQ(platform.Clipboard, "");
    EXPECT_EQ(platform.ClipboardWrites, 1);
}

// ",0" repeated: the tail of a palette line whose later indexes are all 0.
std::string ZeroTail(int count) {
    std::string tail;
    for (int k = 0; k < count; ++k) {
        tail += ",0";
    }
    return tail;
}

TEST(PaletteLine, WritesFortyTwoIndexesAfterTheLeadingZero) {
    PaletteIndexTable indexes{};
    EXPECT_EQ(PaletteLineText(indexes), "{0,0" + ZeroTail(41));
    EXPECT_EQ(PaletteLineText(indexes).size(), 86U);

    indexes[0] = 255;
    indexes[1] = 0;
    indexes[2] = 24;
    indexes[42] = 99;  // past the 42 numbers of the line
    const std::string line = PaletteLineText(indexes);
    EXPECT_EQ(line, "{0,255,0,24" + ZeroTail(39));
    EXPECT_EQ(line.size(), 89U);
}

class PaletteExport : public ::testing::Test {
protected:
    PaletteExport() { FillCalculatorPalette(Palette); }
    PaletteTables Palette;
    ExportState State;
    FakePlatform Platform;
};

TEST_F(PaletteExport, EachPressAppendsTheProgramLineOnceMore) {
    Palette.PaletteIndexList[0] = 7;
    BuildPaletteText(State, PaletteLineText(Palette.PaletteIndexList), Platform);
    const std::string line = "{0,7" + ZeroTail(41);
    EXPECT_EQ(Platform.Clipboard, line);

    ExportPalette(State, Platform);
    ExportPalette(State, Platform);
    EXPECT_EQ(Platform.Clipboard, line + PaletteLine + PaletteLine);
    EXPECT_EQ(State.PaletteText, Platform.Clipboard);
    EXPECT_EQ(Platform.ClipboardWrites, 3);
}

TEST_F(PaletteExport, BeforeAnyLoadThePressPutsTheProgramLineAlone) {
    ExportPalette(State, Platform);
    EXPECT_EQ(Platform.Clipboard, PaletteLine);
    EXPECT_EQ(State.PaletteText, PaletteLine);
}

TEST_F(PaletteExport, ALoadAfterSeveralPressesStartsAFreshLine) {
    BuildPaletteText(State, PaletteLineText(Palette.PaletteIndexList), Platform);
    ExportPalette(State, Platform);
    ExportPalette(State, Platform);
    ExportPalette(State, Platform);
    Palette.PaletteIndexList[0] = 224;
    BuildPaletteText(State, PaletteLineText(Palette.PaletteIndexList), Platform);
    EXPECT_EQ(State.PaletteText, "{0,224" + ZeroTail(41));
    EXPECT_EQ(Platform.Clipboard, State.PaletteText);
}

}  // namespace
}  // namespace clipmill
