#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/clipboard.h"
#include "app/graphics_slots.h"
#include "app/load_picture.h"
#include "picture/census.h"
#include "picture/reduce.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/bmp_tga_writers.h"
#include "tests/support/census_reference.h"
#include "tests/support/picture_writers.h"
#include "tests/support/testdata.h"

namespace clipmill {
namespace {

namespace fs = std::filesystem;

const std::string TooManyColoursText =
    "Nombre de couleur de l'image > 36 = Impossible de transformer en Sprite                       "
    "Il faut reduire le nombre de couleur de l'image avant son Importation       "
    "Fermeture Automatique du programme      -        Merci de relancer le Programme";

struct RgbaPixel {
    std::uint8_t Red, Green, Blue, Alpha;
};

// Pictures are written at test time into a folder of this process's own.
class PictureFiles {
public:
    PictureFiles() : Folder_(fs::temp_directory_path() / ("clipmill_load_tests_" + std::to_string(getpid()))) {
        fs::create_directories(Folder_);
    }
    ~PictureFiles() {
        std::error_code ignored;
        fs::remove_all(Folder_, ignored);
    }
    PictureFiles(const PictureFiles&) = delete;
    PictureFiles& operator=(const PictureFiles&) = delete;

    std::string Png(const std::string& name, const Picture& picture) {
        std::vector<RgbaPixel> pixels;
        for (ColourValue c : picture.Pixels) {
            pixels.push_back({static_cast<std::uint8_t>(Red(c)), static_cast<std::uint8_t>(Green(c)),
                              static_cast<std::uint8_t>(Blue(c)), 255});
        }
        return PngWithAlpha(name, picture.Width, picture.Height, pixels);
    }

    std::string PngWithAlpha(const std::string& name, int width, int height, const std::vector<RgbaPixel>& pixels) {
        const std::string path = (Folder_ / name).string();
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(width);
        image.height = static_cast<png_uint_32>(height);
        image.format = PNG_FORMAT_RGBA;
        EXPECT_NE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr), 0) << image.message;
        return path;
    }

    // 24 bits per pixel, bottom-up rows padded to four bytes.
    std::string Bmp(const std::string& name, const Picture& picture) {
        std::vector<std::uint8_t> rgb;
        for (ColourValue c : picture.Pixels) {
            PutBytes(rgb, {Red(c), Green(c), Blue(c)});
        }
        const std::vector<std::uint8_t> file = WriteBmp({.Width = picture.Width, .Height = picture.Height},
                                                        BmpRowsFromRgb(picture.Width, picture.Height, 24, rgb));
        return Raw(name, std::string(file.begin(), file.end()));
    }

    std::string Raw(const std::string& name, const std::string& content) {
        const std::string path = (Folder_ / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::string Missing(const std::string& name) const { return (Folder_ / name).string(); }

private:
    fs::path Folder_;
};

// A picture of `width` x `height` filled row by row from `colours`.
Picture Rows(int width, int height, const std::vector<ColourValue>& colours) {
    Picture p = Picture::Filled(width, height, Black);
    p.Pixels.assign(colours.begin(), colours.end());
    return p;
}

// n distinct colours in ascending ColourValue order, blue running from `firstBlue` (at most 255 - n).
std::vector<ColourValue> DistinctColours(int n, int firstBlue) {
    std::vector<ColourValue> colours;
    for (int i = 0; i < n; ++i) {
        colours.push_back(MakeColour(3 * i, 7, firstBlue + i));
    }
    return colours;
}

class LoadPictureTest : public ::testing::Test {
protected:
    LoadPictureTest() {
        FillSymbolAlphabet(Colours);
        FillCalculatorPalette(Palette);
        Slots.Sprites[PictureSprite] = Sprite{Sample, Sample->Width, Sample->Height, 0};
        Slots.Images[PictureImage] = Sample;
    }

    LoadOutcome Load(const std::string& path) {
        Platform.DialogAnswers.push_back(path);
        return LoadPicture(Platform, Slots, Colours, Palette, Export);
    }

    char SymbolOf(ColourValue c) const { return static_cast<char>(Colours.SymbolTable[c]); }

    std::shared_ptr<const Picture> Sample = std::make_shared<const Picture>(Picture::Filled(4, 4, PureRed));
    PictureFiles Files;
    FakePlatform Platform;
    GraphicsSlots Slots;
    ColourTables Colours;
    PaletteTables Palette;
    ExportState Export;
};

TEST_F(LoadPictureTest, AsksForTheFileWithTheFixedDialog) {
    Load("");
    ASSERT_EQ(Platform.Dialogs.size(), 1U);
    EXPECT_EQ(Platform.Dialogs[0].Title, "Choisir votre image");
    EXPECT_EQ(Platform.Dialogs[0].DefaultFile, "");
    EXPECT_EQ(Platform.Dialogs[0].Pattern, "*.bmp;*.jpg;*.tif;*.tga");
}

TEST_F(LoadPictureTest, CountsColoursInRowOrderAndGivesThemSymbols) {
    const ColourValue a = MakeColour(200, 0, 0);
    const ColourValue b = MakeColour(0, 255, 0);
    const ColourValue c = MakeColour(10, 0, 0);
    // Rows: a a b / c b a. Column order within the first row decides b before c.
    const std::string path = Files.Png("three.png", Rows(3, 2, {a, a, b, c, b, a}));

    ASSERT_EQ(Load(path), LoadOutcome::Loaded);
    EXPECT_EQ(Colours.ColourCount, 3);
    EXPECT_EQ(SymbolOf(a), '1');
    EXPECT_EQ(SymbolOf(b), '2');
    EXPECT_EQ(SymbolOf(c), '3');
    EXPECT_EQ(Colours.ColourList, (std::vector<ColourValue>{c, a, b}));  // sorted ascending afterwards
    const std::array<std::int32_t, 3> matched = {NearestPaletteIndex(Palette, a), NearestPaletteIndex(Palette, b),
                                                 NearestPaletteIndex(Palette, c)};
    for (std::size_t k = 0; k < matched.size(); ++k) {
        EXPECT_EQ(Palette.PaletteIndexList[k], matched[k]) << k;
    }
    for (std::size_t k = 3; k < Palette.PaletteIndexList.size(); ++k) {
        EXPECT_EQ(Palette.PaletteIndexList[k], 0) << k;
    }
    EXPECT_EQ(Palette.PaletteIndexList[1], 7);

    const std::string line = "{0," + std::to_string(matched[0]) + ",7," + std::to_string(matched[2]);
    EXPECT_EQ(Export.PaletteText.substr(0, line.size() + 1), line + ",");
    EXPECT_EQ(Platform.Clipboard, Export.PaletteText);
    EXPECT_EQ(Platform.ClipboardWrites, 1);

    // One decoded picture serves both slots, drawn at its own size.
    ASSERT_NE(Slots.Sprites[PictureSprite].Image, nullptr);
    EXPECT_EQ(Slots.Sprites[PictureSprite].Image, Slots.Images[PictureImage]);
    EXPECT_EQ(Slots.Sprites[PictureSprite].DisplayWidth, 3);
    EXPECT_EQ(Slots.Sprites[PictureSprite].DisplayHeight, 2);
    EXPECT_EQ(Slots.Sprites[PictureSprite].Image->At(0, 1), c);
    EXPECT_TRUE(Platform.Messages.empty());
}

TEST_F(LoadPictureTest, ThirtySixColoursPassAndTheThirtySixthHasNoSymbol) {
    const std::vector<ColourValue> colours = DistinctColours(36, 1);
    ASSERT_EQ(Load(Files.Png("thirty-six.png", Rows(6, 6, colours))), LoadOutcome::Loaded);
    EXPECT_EQ(Colours.ColourCount, 36);
    EXPECT_EQ(SymbolOf(colours[8]), '9');
    EXPECT_EQ(SymbolOf(colours[9]), 'A');
    EXPECT_EQ(SymbolOf(colours[34]), 'Z');
    EXPECT_EQ(Colours.SymbolTable[colours[35]], 0);
    EXPECT_EQ(Palette.PaletteIndexList[35], NearestPaletteIndex(Palette, colours[35]));
    EXPECT_TRUE(Platform.Messages.empty());
}

TEST_F(LoadPictureTest, ThirtySevenColoursShowTheMessage) {
    // The 37th colour is only the very last pixel: a census that skipped any part of the picture would miss it.
    std::vector<ColourValue> pixels;
    const std::vector<ColourValue> colours = DistinctColours(37, 1);
    for (int i = 0; i < 99; ++i) {
        pixels.push_back(colours[static_cast<std::size_t>(i % 36)]);
    }
    pixels.push_back(colours[36]);
    Export.PaletteText = "earlier line";

    // The question is answered No (as Escape and the close box answer it).
    EXPECT_EQ(Load(Files.Png("thirty-seven.png", Rows(10, 10, pixels))), LoadOutcome::TooManyColours);
    ASSERT_EQ(Platform.Messages.size(), 1U);
    EXPECT_EQ(Platform.Messages[0].Title, "Information");
    EXPECT_EQ(Platform.Messages[0].Text, TooManyColoursText + "\nRéduire l'image à 36 couleurs de la calculatrice ?");
    EXPECT_EQ(TooManyColoursText.size(), 249U);
    EXPECT_EQ(Platform.Messages[0].Buttons, MessageButtons::YesNo);
    EXPECT_EQ(Platform.ClipboardWrites, 0);
    EXPECT_EQ(Export.PaletteText, "earlier line");
    EXPECT_EQ(Slots.Sprites[PictureSprite].Image, Sample);
}

// 37 palette entries, each a band of four pixels: the snap keeps all 37, so the reduction has to choose.
Picture ThirtySevenEntries(const PaletteTables& palette) {
    Picture p = Picture::Filled(4, 37, Black);
    for (int y = 0; y < 37; ++y) {
        for (int x = 0; x < 4; ++x) {
            p.At(x, y) = static_cast<ColourValue>(palette.CalculatorPalette[static_cast<std::size_t>(y * 7)]);
        }
    }
    return p;
}

TEST_F(LoadPictureTest, YesReducesThePictureThatBothSlotsThenShow) {
    const Picture loaded = ThirtySevenEntries(Palette);
    Picture reduced = loaded;
    const ReductionFigures figures = ReduceToPalette(reduced, Palette);
    ASSERT_EQ(figures.ColoursAfter, 36);
    Platform.QuestionAnswers.push_back(MessageAnswer::Yes);

    ASSERT_EQ(Load(Files.Png("thirty-seven entries.png", loaded)), LoadOutcome::Loaded);
    ASSERT_NE(Slots.Sprites[PictureSprite].Image, nullptr);
    EXPECT_EQ(Slots.Sprites[PictureSprite].Image->Pixels, reduced.Pixels);
    EXPECT_EQ(Slots.Images[PictureImage], Slots.Sprites[PictureSprite].Image);
    // The census runs on the reduced picture: its colours in row order, each its own palette entry.
    std::vector<std::int32_t> indexes;
    for (const ColourValue c : reduced.Pixels) {
        const std::int32_t index = NearestPaletteIndex(Palette, c);
        if (std::find(indexes.begin(), indexes.end(), index) == indexes.end()) {
            indexes.push_back(index);
        }
    }
    std::string line = "{0";
    for (std::size_t k = 0; k < 42; ++k) {
        line += "," + std::to_string(k < indexes.size() ? indexes[k] : 0);
    }
    EXPECT_EQ(Platform.Clipboard, line);
    EXPECT_EQ(Colours.ColourCount, 36);
    EXPECT_EQ(SymbolOf(reduced.Pixels[0]), '1');
    EXPECT_EQ(Platform.StatusText, "Image réduite de 37 à 36 couleurs, palette copiée");
}

TEST_F(LoadPictureTest, EachLoadSaysWhatItDid) {
    struct Case {
        std::string Name;
        std::string Path;
        std::string Status;
    };
    std::vector<std::uint8_t> cut = WriteRgbPng(40, 200, std::vector<ColourValue>(8000, MakeColour(1, 2, 3)));
    cut.resize(cut.size() / 2);
    const Case cases[] = {
        {"three colours", Files.Png("three.png", Rows(3, 1, {PureRed, Black, MakeColour(0, 0, 255)})),
         "Image chargée : 3 couleurs, palette copiée"},
        {"missing", Files.Missing("nowhere.png"), "Image refusée : fichier illisible"},
        {"not a picture", Files.Raw("notes.png", "These are notes, not a picture.\n"),
         "Image refusée : format inconnu"},
        {"cut short", Files.Raw("cut.png", std::string(cut.begin(), cut.end())), "Image refusée : fichier tronqué"},
    };
    for (const Case& c : cases) {
        Load(c.Path);
        EXPECT_EQ(Platform.StatusText, c.Status) << c.Name;
    }
}

TEST_F(LoadPictureTest, AReloadIsOfferedTheReductionOnlyForTooManyNewColours) {
    ASSERT_EQ(Load(Files.Png("first.png", Rows(30, 1, DistinctColours(30, 1)))), LoadOutcome::Loaded);
    Platform.QuestionAnswers.push_back(MessageAnswer::Yes);
    const Picture second = ThirtySevenEntries(Palette);
    ASSERT_EQ(Load(Files.Png("second.png", second)), LoadOutcome::Loaded);
    ASSERT_EQ(Platform.Messages.size(), 1U);
    EXPECT_LE(Colours.ColourCount, 36);
    EXPECT_EQ(Colours.ColourList.size(), 30U + static_cast<std::size_t>(Colours.ColourCount));
    EXPECT_TRUE(std::is_sorted(Colours.ColourList.begin(), Colours.ColourList.end()));
}

TEST_F(LoadPictureTest, ASecondLoadCountsOnlyItsNewColoursTowardTheLimit) {
    const std::vector<ColourValue> first = DistinctColours(30, 1);
    ASSERT_EQ(Load(Files.Png("first.png", Rows(30, 1, first))), LoadOutcome::Loaded);

    // All 30 colours of the first picture and 16 new ones: 46 in the picture, but only 16 count.
    const std::vector<ColourValue> fresh = DistinctColours(16, 100);
    std::vector<ColourValue> second = first;
    second.insert(second.end(), fresh.rbegin(), fresh.rend());  // new colours met in descending order
    ASSERT_EQ(Load(Files.Png("second.png", Rows(46, 1, second))), LoadOutcome::Loaded);
    EXPECT_EQ(Colours.ColourCount, 16);
    ASSERT_EQ(Colours.ColourList.size(), 46U);
    EXPECT_TRUE(Platform.Messages.empty());

    // The earlier colours keep the first places (ascending), the new ones follow in census order; places
    // past the alphabet's symbols get none.
    EXPECT_EQ(SymbolOf(first[0]), '1');
    EXPECT_EQ(SymbolOf(first[29]), 'U');
    EXPECT_EQ(SymbolOf(fresh[15]), 'V');
    EXPECT_EQ(SymbolOf(fresh[11]), 'Z');
    EXPECT_EQ(SymbolOf(fresh[10]), 0);  // place 36
    EXPECT_EQ(SymbolOf(fresh[5]), 0);   // place 41, past the alphabet
    EXPECT_EQ(Palette.PaletteIndexList[30], NearestPaletteIndex(Palette, fresh[15]));
    EXPECT_EQ(Palette.PaletteIndexList[45], NearestPaletteIndex(Palette, fresh[0]));
    EXPECT_TRUE(std::is_sorted(Colours.ColourList.begin(), Colours.ColourList.end()));
}

TEST_F(LoadPictureTest, ListsLongerThanTheTablesStayInsideThem) {
    for (int round = 0; round < 3; ++round) {
        const std::vector<ColourValue> colours = DistinctColours(36, 1 + 36 * round);
        ASSERT_EQ(Load(Files.Png("round" + std::to_string(round) + ".png", Rows(36, 1, colours))), LoadOutcome::Loaded);
    }
    ASSERT_EQ(Colours.ColourList.size(), 108U);
    const ColourValue last = Colours.ColourList.back();
    EXPECT_EQ(Colours.SymbolTable[last], 0);
    EXPECT_EQ(Palette.PaletteIndexList[50], NearestPaletteIndex(Palette, Colours.ColourList[50]));
}

TEST_F(LoadPictureTest, LoadingTheSameFileTwiceRenumbersInAscendingOrder) {
    const ColourValue late = MakeColour(0, 0, 255);    // 0xFF0000: the largest value, met first
    const ColourValue middle = MakeColour(255, 0, 0);  // 0x0000FF
    const ColourValue early = MakeColour(1, 1, 1);     // 0x010101
    const std::string path = Files.Png("order.png", Rows(3, 1, {late, middle, early}));

    ASSERT_EQ(Load(path), LoadOutcome::Loaded);
    EXPECT_EQ(std::string() + SymbolOf(late) + SymbolOf(middle) + SymbolOf(early), "123");
    const std::string firstLine = Export.PaletteText;
    EXPECT_EQ(firstLine.substr(0, 12), "{0,24,224,0,");

    ASSERT_EQ(Load(path), LoadOutcome::Loaded);
    EXPECT_EQ(Colours.ColourCount, 0);
    EXPECT_EQ(std::string() + SymbolOf(middle) + SymbolOf(early) + SymbolOf(late), "123");
    EXPECT_EQ(Export.PaletteText.substr(0, 12), "{0,224,0,24,");
    EXPECT_EQ(Platform.Clipboard, Export.PaletteText);
}

TEST_F(LoadPictureTest, ALoadAfterPaletteExportsStartsAFreshLine) {
    const std::string path = Files.Png("red.png", Picture::Filled(2, 2, PureRed));
    ASSERT_EQ(Load(path), LoadOutcome::Loaded);
    ExportPalette(Export, Platform);
    ExportPalette(Export, Platform);
    ASSERT_EQ(Load(path), LoadOutcome::Loaded);
    std::string expected = "{0,224";
    for (int k = 0; k < 41; ++k) {
        expected += ",0";
    }
    EXPECT_EQ(Export.PaletteText, expected);
    EXPECT_EQ(Platform.Clipboard, expected);
}

TEST_F(LoadPictureTest, AFileThatCannotBeReadKeepsBothPictures) {
    const std::string unreadable[] = {Files.Missing("nowhere.bmp"), Files.Missing("")};  // the second is a folder
    for (const std::string& path : unreadable) {
        Colours.ColourCount = 5;
        EXPECT_EQ(Load(path), LoadOutcome::NotLoaded) << path;
        EXPECT_EQ(Slots.Sprites[PictureSprite].Image, Sample);
        EXPECT_EQ(Slots.Sprites[PictureSprite].DisplayWidth, Sample->Width);
        EXPECT_EQ(Slots.Images[PictureImage], Sample);
        EXPECT_EQ(Colours.ColourCount, 0);
        EXPECT_TRUE(Colours.ColourList.empty());
        EXPECT_EQ(Platform.ClipboardWrites, 0);
    }
}

TEST_F(LoadPictureTest, AFileThatIsNoPictureEmptiesBothSlots) {
    EXPECT_EQ(Load(Files.Raw("notes.bmp", "These are notes, not a picture.\n")), LoadOutcome::NotLoaded);
    EXPECT_EQ(Slots.Sprites[PictureSprite].Image, nullptr);
    EXPECT_EQ(Slots.Images[PictureImage], nullptr);
    EXPECT_TRUE(Colours.ColourList.empty());
    EXPECT_EQ(Platform.ClipboardWrites, 0);
    EXPECT_TRUE(Export.PaletteText.empty());
}

TEST_F(LoadPictureTest, AlphaTakesNoPartInTheCensus) {
    // A fully transparent pixel counts with its stored colour, and alpha alone makes no new colour.
    const std::vector<RgbaPixel> pixels = {{10, 20, 30, 0}, {10, 20, 30, 255}, {40, 50, 60, 128}, {40, 50, 60, 0}};
    ASSERT_EQ(Load(Files.PngWithAlpha("alpha.png", 2, 2, pixels)), LoadOutcome::Loaded);
    EXPECT_EQ(Colours.ColourCount, 2);
    EXPECT_EQ(SymbolOf(MakeColour(10, 20, 30)), '1');
    EXPECT_EQ(SymbolOf(MakeColour(40, 50, 60)), '2');
}

TEST_F(LoadPictureTest, TheContentDecidesTheFormat) {
    const ColourValue colour = MakeColour(12, 34, 56);
    ASSERT_EQ(Load(Files.Png("disguised.bmp", Picture::Filled(2, 3, colour))), LoadOutcome::Loaded);
    EXPECT_EQ(SymbolOf(colour), '1');
    EXPECT_EQ(Slots.Sprites[PictureSprite].DisplayHeight, 3);

    const ColourValue other = MakeColour(90, 80, 70);
    ASSERT_EQ(Load(Files.Bmp("plain.tga", Rows(2, 1, {other, colour}))), LoadOutcome::Loaded);
    EXPECT_EQ(Colours.ColourCount, 1);
    EXPECT_EQ(Slots.Sprites[PictureSprite].Image->At(0, 0), other);
}

TEST_F(LoadPictureTest, CancelChangesNothing) {
    ASSERT_EQ(Load(Files.Png("kept.png", Picture::Filled(1, 1, PureRed))), LoadOutcome::Loaded);
    const auto picture = Slots.Sprites[PictureSprite].Image;
    const std::string line = Export.PaletteText;
    Colours.ColourCount = 7;

    EXPECT_EQ(Load(""), LoadOutcome::Cancelled);
    EXPECT_EQ(Slots.Sprites[PictureSprite].Image, picture);
    EXPECT_EQ(Slots.Images[PictureImage], picture);
    EXPECT_EQ(Colours.ColourCount, 7);
    EXPECT_EQ(Colours.ColourList.size(), 1U);
    EXPECT_EQ(Export.PaletteText, line);
    EXPECT_EQ(Platform.ClipboardWrites, 1);
}

// A backend's progress box: notes what each decode reports, looks (Look) and answers Cancel at the report numbered
// `cancelAt` (0: never).
class CancellingWatcher final : public DecodeWatcher {
public:
    explicit CancellingWatcher(std::size_t cancelAt) : CancelAt_(cancelAt) { WatchDecodes(this); }
    CancellingWatcher(const CancellingWatcher&) = delete;
    CancellingWatcher& operator=(const CancellingWatcher&) = delete;
    CancellingWatcher(CancellingWatcher&&) = delete;
    CancellingWatcher& operator=(CancellingWatcher&&) = delete;
    ~CancellingWatcher() override { WatchDecodes(nullptr); }

    bool RowsDecoded(std::int32_t rows, std::int32_t height) override {
        Reports.emplace_back(rows, height);
        if (Look) {
            Look();
        }
        return Reports.size() != CancelAt_;
    }

    std::vector<std::pair<std::int32_t, std::int32_t>> Reports;
    std::function<void()> Look;

private:
    std::size_t CancelAt_;
};

TEST_F(LoadPictureTest, ALoadCancelledWhileDecodingChangesNothing) {
    {
        CancellingWatcher watcher(0);
        ASSERT_EQ(Load(Files.Png("kept.png", Rows(3, 4, DistinctColours(12, 1)))), LoadOutcome::Loaded);
        ASSERT_FALSE(watcher.Reports.empty());
        EXPECT_TRUE(std::is_sorted(watcher.Reports.begin(), watcher.Reports.end()));
        EXPECT_EQ(watcher.Reports.back(), std::make_pair(4, 4));
    }
    const auto picture = Slots.Sprites[PictureSprite].Image;
    const std::string line = Export.PaletteText;
    const Picture other = Rows(3, 4, DistinctColours(12, 100));
    for (const std::string& path : {Files.Png("cancelled.png", other), Files.Bmp("cancelled.bmp", other)}) {
        SCOPED_TRACE(path);
        CancellingWatcher watcher(2);
        EXPECT_EQ(Load(path), LoadOutcome::Cancelled);
        EXPECT_EQ(watcher.Reports.size(), 2U);
        EXPECT_EQ(Slots.Sprites[PictureSprite].Image, picture);
        EXPECT_EQ(Slots.Images[PictureImage], picture);
        EXPECT_EQ(Colours.ColourList.size(), 12U);  // the rows counted before the Cancel are forgotten
        EXPECT_EQ(Export.PaletteText, line);
        EXPECT_EQ(Platform.ClipboardWrites, 1);
    }
}

// A file that the dialog has read whole (as the page's does) can no longer fail to be read: the previous picture
// goes before the load takes the memory of the file's bytes and of the new picture, and a Cancel while decoding
// then leaves both slots empty, as a file read but not decoded does.
TEST_F(LoadPictureTest, AFileTheDialogReadLetsThePreviousPictureGoBeforeTheDecode) {
    Platform.ChosenFileRead = true;
    const std::string first = Files.Png("first.png", Rows(3, 4, DistinctColours(12, 1)));
    const Picture other = Rows(3, 4, DistinctColours(12, 100));
    const std::string others[] = {Files.Png("other.png", other), Files.Bmp("other.bmp", other)};
    for (const std::string& path : others) {
        for (const bool cancel : {true, false}) {
            SCOPED_TRACE(path + (cancel ? ", cancelled" : ", loaded"));
            ASSERT_EQ(Load(first), LoadOutcome::Loaded);
            const std::string line = Export.PaletteText;
            const int writes = Platform.ClipboardWrites;
            const std::size_t listed = Colours.ColourList.size();
            const std::weak_ptr<const Picture> previous = Slots.Sprites[PictureSprite].Image;
            CancellingWatcher watcher(cancel ? 2 : 0);
            bool previousHeld = false;
            watcher.Look = [&] { previousHeld = previousHeld || !previous.expired(); };
            if (!cancel) {
                EXPECT_EQ(Load(path), LoadOutcome::Loaded);
                EXPECT_FALSE(previousHeld);
                ASSERT_NE(Slots.Sprites[PictureSprite].Image, nullptr);
                EXPECT_EQ(Slots.Sprites[PictureSprite].Image->Pixels, other.Pixels);
                continue;
            }
            EXPECT_EQ(Load(path), LoadOutcome::Cancelled);
            EXPECT_EQ(watcher.Reports.size(), 2U);
            EXPECT_FALSE(previousHeld);
            EXPECT_EQ(Slots.Sprites[PictureSprite].Image, nullptr);
            EXPECT_EQ(Slots.Sprites[PictureSprite].DisplayWidth, 0);
            EXPECT_EQ(Slots.Images[PictureImage], nullptr);
            EXPECT_EQ(Colours.ColourList.size(), listed);  // the rows counted before the Cancel are forgotten
            EXPECT_EQ(Export.PaletteText, line);
            EXPECT_EQ(Platform.ClipboardWrites, writes);
            EXPECT_EQ(Platform.StatusText, "Chargement annulé");
        }
    }
}

TEST_F(LoadPictureTest, TheExportWritesTheSymbolsOfTheLoadedPicture) {
    const std::vector<ColourValue> colours = DistinctColours(36, 1);
    ASSERT_EQ(Load(Files.Png("sheet.png", Rows(6, 6, colours))), LoadOutcome::Loaded);
    SelectionState selection;
    selection.Saved.X[0] = 3;
    selection.Saved.Y[0] = 4;
    selection.Saved.Width[0] = 4;  // one column past the right edge
    selection.Saved.Height[0] = 2;
    selection.SavedCount = 1;
    ExportSprites(selection, Colours, Slots, Platform);
    // Places 28..30 and 34..36: the 36th colour has no symbol and writes "0", like the column outside.
    EXPECT_EQ(Platform.Clipboard, "\"000,42,1STU0YZ00\r\nAsm(prgmSPRITE\r\n\r\n");
}

// A colour that comes back after others, in runs or alone, is counted once.
TEST_F(LoadPictureTest, RunsAndReturningColoursCountOnce) {
    const ColourValue a = MakeColour(1, 0, 0);
    const ColourValue b = MakeColour(2, 0, 0);
    const ColourValue c = MakeColour(3, 0, 0);
    ASSERT_EQ(Load(Files.Png("runs.png", Rows(4, 3, {a, a, a, b, b, a, a, a, c, c, b, a}))), LoadOutcome::Loaded);
    EXPECT_EQ(Colours.ColourCount, 3);
    EXPECT_EQ(std::string() + SymbolOf(a) + SymbolOf(b) + SymbolOf(c), "123");
}

// Runs of every length, starting anywhere in the census's blocks of pixels, on rows of every width: the order of
// first appearance and the count are those of a plain pixel-by-pixel census.
TEST(Census, RunsAnywhereGiveTheOrderOfFirstAppearance) {
    TestNoise noise(7);
    for (int round = 0; round < 200; ++round) {
        const int width = 1 + static_cast<int>(noise.Below(40));
        const int height = 1 + static_cast<int>(noise.Below(6));
        Picture picture = Picture::Filled(width, height, Black);
        for (std::size_t at = 0; at < picture.Pixels.size();) {
            const ColourValue colour = MakeColour(static_cast<int>(noise.Below(30)), 5, 9);
            for (std::uint32_t run = 1 + noise.Below(12); run > 0 && at < picture.Pixels.size(); --run) {
                picture.Pixels[at++] = colour;
            }
        }
        const std::vector<ColourValue> expected = FirstAppearanceOrder(picture.Pixels);
        auto colours = std::make_unique<ColourTables>();
        TakeCensus(picture, *colours);
        EXPECT_EQ(colours->ColourList, expected) << "round " << round;
        EXPECT_EQ(colours->ColourCount, static_cast<std::int32_t>(expected.size())) << "round " << round;
    }
}

// The census against an independent reference: the manifest of the shared test pictures gives the number of
// distinct colours another decoder found. Only valid PNG and BMP files of 8 bits or fewer per channel take
// part, since 16-bit samples may be brought to 8 bits by another rounding; above the limit only the outcome is
// compared, since the other decoder applies gamma, which merges neighbouring levels of rich pictures.
struct ManifestPicture {
    std::string Path;
    int Colours = 0;
};

std::vector<ManifestPicture> ReferencePictures() {
    std::vector<ManifestPicture> pictures;
    std::ifstream manifest(testdata::Folder() / "manifest.tsv");
    std::string line;
    while (std::getline(manifest, line)) {
        const bool suite = line.rfind("pngsuite/", 0) == 0 || line.rfind("bmpsuite/g/", 0) == 0;
        const auto colours = line.find("colours=");
        if (!suite || colours == std::string::npos || line.find("suite:good") == std::string::npos ||
            line.find("\tyes\t") == std::string::npos || line.find("16-bit") != std::string::npos) {
            continue;
        }
        pictures.push_back({line.substr(0, line.find('\t')), std::stoi(line.substr(colours + 8))});
    }
    return pictures;
}

TEST(LoadPictureCensus, CountsWhatAnotherDecoderCounts) {
    if (!testdata::Present()) {
        GTEST_SKIP() << testdata::MissingLine();
    }
    const std::vector<ManifestPicture> pictures = ReferencePictures();
    ASSERT_GT(pictures.size(), 100U) << "the shared test pictures are missing";
    // One set of tables, emptied between pictures as a fresh start would leave them: allocating the 16 MB
    // symbol table per picture would dominate the test's time.
    ColourTables colours;
    FillSymbolAlphabet(colours);
    PaletteTables palette;
    FillCalculatorPalette(palette);
    for (const ManifestPicture& reference : pictures) {
        std::fill(colours.SeenTable.begin(), colours.SeenTable.end(), 0);
        colours.ColourList.clear();
        FakePlatform platform;
        platform.DialogAnswers.push_back((testdata::Folder() / reference.Path).string());
        GraphicsSlots slots;
        ExportState exportState;
        const LoadOutcome outcome = LoadPicture(platform, slots, colours, palette, exportState);
        EXPECT_EQ(outcome, reference.Colours > ColourLimit ? LoadOutcome::TooManyColours : LoadOutcome::Loaded)
            << reference.Path;
        if (reference.Colours <= ColourLimit) {
            EXPECT_EQ(colours.ColourCount, reference.Colours) << reference.Path;
        } else {
            EXPECT_GT(colours.ColourCount, ColourLimit) << reference.Path;
        }
    }
}

}  // namespace
}  // namespace clipmill
