#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/load_picture.h"
#include "export/export_texts.h"
#include "picture/census.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/census_reference.h"
#include "tests/support/picture_writers.h"

namespace clipmill {
namespace {

namespace fs = std::filesystem;

// n distinct colours, the larger ColourValue first, so that census order and sorted order differ.
std::vector<ColourValue> DescendingColours(int n) {
    std::vector<ColourValue> colours;
    for (int i = 0; i < n; ++i) {
        colours.push_back(MakeColour(5 * i, 40, 250 - 6 * i));
    }
    return colours;
}

class TempFile {
public:
    TempFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
        : Path_((fs::temp_directory_path() / ("clipmill_analyse_" + std::to_string(getpid()) + "_" + name)).string()) {
        std::ofstream(Path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() { fs::remove(Path_); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    [[nodiscard]] const std::string& Path() const { return Path_; }

private:
    std::string Path_;
};

// The census on fresh tables, as the window program's first load and clipmill-export take it, with the palette
// line the tables then give.
struct FirstCensus {
    FirstCensus(const PictureSource& source, CensusEnd end, RowObserver* rows = nullptr)
        : Census(DecodeAndCount(source, Tables.Colours, Tables.Palette, end, rows)),
          PaletteLine(PaletteLineText(Tables.Palette.PaletteIndexList)) {}
    FreshTables Tables;
    ColourCensus Census;
    std::string PaletteLine;
};

// The headless core and the window program's first load of the same file agree on every result.
TEST(DecodeAndCount, GivesWhatTheWindowsFirstLoadGives) {
    const std::vector<ColourValue> colours = DescendingColours(12);
    std::vector<ColourValue> pixels;  // 8 x 3: every colour, then the first rows again backwards
    for (int i = 0; i < 24; ++i) {
        pixels.push_back(i < 12 ? colours[static_cast<std::size_t>(i)] : colours[static_cast<std::size_t>(23 - i)]);
    }
    const std::vector<std::uint8_t> bytes = WriteRgbPng(8, 3, pixels);
    const TempFile file("twelve.png", bytes);

    const FirstCensus fromBytes(bytes, CensusEnd::WholePicture);
    ASSERT_TRUE(std::holds_alternative<CensusResult>(fromBytes.Census));
    const auto& result = std::get<CensusResult>(fromBytes.Census);

    FakePlatform platform;
    platform.DialogAnswers.push_back(file.Path());
    GraphicsSlots slots;
    ColourTables windowColours;
    FillSymbolAlphabet(windowColours);
    PaletteTables windowPalette;
    FillCalculatorPalette(windowPalette);
    ExportState exportState;
    ASSERT_EQ(LoadPicture(platform, slots, windowColours, windowPalette, exportState), LoadOutcome::Loaded);

    EXPECT_EQ(result.NewColours, 12);
    EXPECT_EQ(fromBytes.PaletteLine, platform.Clipboard);
    EXPECT_EQ(fromBytes.PaletteLine.substr(0, 3), "{0,");
    ASSERT_EQ(result.Colours.size(), colours.size());
    const std::string symbols = "123456789ABC";
    for (std::size_t place = 0; place < colours.size(); ++place) {
        const CensusColour& entry = result.Colours[place];
        EXPECT_EQ(entry.Colour, colours[place]) << "census order, place " << place;
        EXPECT_EQ(entry.Symbol, symbols[place]) << place;
        EXPECT_EQ(entry.Symbol, windowColours.SymbolTable[entry.Colour]) << place;
        EXPECT_EQ(entry.PaletteIndex, NearestPaletteIndex(windowPalette, entry.Colour)) << place;
        EXPECT_EQ(entry.PaletteIndex, windowPalette.PaletteIndexList[place]) << place;
    }
    ASSERT_NE(result.ThePicture, nullptr);
    EXPECT_EQ(result.ThePicture->Pixels, slots.Sprites[PictureSprite].Image->Pixels);

    // The path and a file opened once read the same bytes; the opened file gives a second census as well, as
    // a load's reduction needs.
    auto opened = PictureBytes::OpenFile(file.Path());
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<PictureBytes>>(opened));
    PictureBytes* openedFile = std::get<std::unique_ptr<PictureBytes>>(opened).get();
    const struct {
        const char* Name;
        PictureSource Source;
        CensusEnd End;
    } sources[] = {
        {"path", file.Path(), CensusEnd::WholePicture},
        {"opened file", openedFile, CensusEnd::AtLimit},
        {"the same file again", openedFile, CensusEnd::Reduce},
    };
    for (const auto& s : sources) {
        const FirstCensus fromFile(s.Source, s.End);
        ASSERT_TRUE(std::holds_alternative<CensusResult>(fromFile.Census)) << s.Name;
        const auto& same = std::get<CensusResult>(fromFile.Census);
        EXPECT_EQ(fromFile.PaletteLine, fromBytes.PaletteLine) << s.Name;
        ASSERT_NE(same.ThePicture, nullptr) << s.Name;
        EXPECT_EQ(same.ThePicture->Pixels, result.ThePicture->Pixels) << s.Name;
    }
}

TEST(DecodeAndCount, NamesWhyAPictureGivesNoCensus) {
    const std::string fixtures = std::string(CLIPMILL_FIXTURES_DIR) + "/decode/";
    std::vector<ColourValue> tooMany = DescendingColours(37);
    tooMany.push_back(tooMany.front());
    const TempFile thirtySeven("thirty-seven.png", WriteRgbPng(38, 1, tooMany));
    const TempFile notAPicture("notes.png", {'n', 'o', 't', 'e', 's'});
    struct Case {
        std::string Path;
        PictureErrorKind Kind;
        std::optional<DecodeError> Reason;
        std::int32_t ColourCount;
    };
    const Case cases[] = {
        {fixtures + "no_such_file.png", PictureErrorKind::Unreadable, DecodeError::CannotRead, 0},
        {fixtures, PictureErrorKind::Unreadable, DecodeError::CannotRead, 0},  // a folder
        {notAPicture.Path(), PictureErrorKind::Undecodable, DecodeError::NotRecognised, 0},
        {fixtures + "png_data_cut_short.png", PictureErrorKind::Undecodable, DecodeError::Truncated, 0},
        {fixtures + "bmp_rle_top_down.bmp", PictureErrorKind::Undecodable, DecodeError::Corrupt, 0},
        {fixtures + "png_claims_20000x20000.png", PictureErrorKind::TooLarge, DecodeError::TooLarge, 0},
        {thirtySeven.Path(), PictureErrorKind::TooManyColours, std::nullopt, 37},
    };
    for (const Case& c : cases) {
        const FirstCensus analysis(c.Path, CensusEnd::WholePicture);
        ASSERT_TRUE(std::holds_alternative<PictureError>(analysis.Census)) << c.Path;
        const auto& error = std::get<PictureError>(analysis.Census);
        EXPECT_EQ(error.Kind, c.Kind) << c.Path;
        EXPECT_EQ(error.Reason, c.Reason) << c.Path;
        EXPECT_EQ(error.ColourCount, c.ColourCount) << c.Path;
    }
}

// A picture whose first row already holds one colour too many and whose later rows, noisy enough that most of the
// file is theirs, hold more new colours; its data may be cut short halfway.
struct RichFirstRow {
    explicit RichFirstRow(bool cutShort) {
        constexpr int Width = 40;
        constexpr int Height = 1500;  // enough data past the first row for libpng to read that row before the cut
        std::vector<ColourValue> pixels;
        TestNoise noise(12345);
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                pixels.push_back(y == 0 ? MakeColour(6 * x, 1, 2)
                                        : MakeColour(3, y, static_cast<int>(noise.Below(16))));
            }
        }
        Colours = static_cast<std::int32_t>(std::set<ColourValue>(pixels.begin(), pixels.end()).size());
        Png = WriteRgbPng(Width, Height, pixels);
        if (cutShort) {
            Png.resize(Png.size() / 2);
        }
    }
    std::vector<std::uint8_t> Png;
    std::int32_t Colours = 0;
};

TEST(DecodeAndCount, StopsAtTheFirstColourTooManyOnlyWhenAskedTo) {
    struct Case {
        std::string Name;
        bool CutShort;
        CensusEnd End;
        PictureErrorKind Kind;
        std::int32_t ColourCount;
    };
    const Case cases[] = {
        {"whole picture, true count", false, CensusEnd::WholePicture, PictureErrorKind::TooManyColours,
         RichFirstRow(false).Colours},
        {"stops at the limit", false, CensusEnd::AtLimit, PictureErrorKind::TooManyColours, ColourLimit + 1},
        // Stopped before the cut, so the answer is the colours; counting to the end meets the cut first.
        {"cut short, stops at the limit", true, CensusEnd::AtLimit, PictureErrorKind::TooManyColours, ColourLimit + 1},
        {"cut short, whole picture", true, CensusEnd::WholePicture, PictureErrorKind::Undecodable, 0},
    };
    for (const Case& c : cases) {
        const FirstCensus analysis(RichFirstRow(c.CutShort).Png, c.End);
        ASSERT_TRUE(std::holds_alternative<PictureError>(analysis.Census)) << c.Name;
        EXPECT_EQ(std::get<PictureError>(analysis.Census).Kind, c.Kind) << c.Name;
        EXPECT_EQ(std::get<PictureError>(analysis.Census).ColourCount, c.ColourCount) << c.Name;
    }
}

// Rows are counted while the decoder delivers them; a file that fails after some rows must leave the tables as
// the earlier picture left them.
TEST(DecodeAndCount, AFailedDecodeTakesBackTheColoursOfItsRows) {
    FreshTables tables;
    const std::vector<ColourValue> earlier = DescendingColours(3);
    ASSERT_TRUE(std::holds_alternative<CensusResult>(
        DecodeAndCount(WriteRgbPng(3, 1, earlier), tables.Colours, tables.Palette, CensusEnd::AtLimit)));
    const std::vector<ColourValue> listBefore = tables.Colours.ColourList;
    std::vector<std::uint8_t> symbolsBefore;
    for (const ColourValue c : earlier) {
        symbolsBefore.push_back(tables.Colours.SymbolTable[c]);
    }
    const auto indexesBefore = tables.Palette.PaletteIndexList;

    // Five new colours from the first row on, in noise that keeps most of the file past the first rows, so that
    // libpng delivers rows before it meets the cut.
    constexpr int Width = 40;
    constexpr int Height = 1500;
    std::vector<ColourValue> pixels;
    TestNoise noise(99);
    for (int i = 0; i < Width * Height; ++i) {
        pixels.push_back(MakeColour(static_cast<int>(i < 5 ? i : noise.Below(5)), 99, 0));
    }
    std::vector<std::uint8_t> cut = WriteRgbPng(Width, Height, pixels);
    cut.resize(cut.size() / 2);
    for (const CensusEnd end : {CensusEnd::AtLimit, CensusEnd::WholePicture}) {
        const ColourCensus analysis = DecodeAndCount(cut, tables.Colours, tables.Palette, end);
        ASSERT_TRUE(std::holds_alternative<PictureError>(analysis));
        EXPECT_EQ(std::get<PictureError>(analysis).Reason, DecodeError::Truncated);
        EXPECT_EQ(tables.Colours.ColourList, listBefore);
        EXPECT_EQ(tables.Colours.ColourCount, 0);
        for (int x = 0; x < 5; ++x) {
            EXPECT_FALSE(tables.Colours.Seen(MakeColour(x, 99, 0))) << x;
        }
        for (std::size_t i = 0; i < earlier.size(); ++i) {
            EXPECT_EQ(tables.Colours.SymbolTable[earlier[i]], symbolsBefore[i]);
        }
        EXPECT_EQ(tables.Palette.PaletteIndexList, indexesBefore);
    }
}

// Rows that repeat the row before, or differ from it in one pixel anywhere, as the decoder hands them on: every
// colour is counted once, in the order of first appearance.
TEST(DecodeAndCount, RepeatedRowsAndRowsThatDifferInOnePixel) {
    TestNoise noise(3);
    for (int round = 0; round < 40; ++round) {
        const int width = 1 + static_cast<int>(noise.Below(20));
        const int height = 2 + static_cast<int>(noise.Below(10));
        std::vector<ColourValue> pixels(static_cast<std::size_t>(width), MakeColour(0, 0, 1));
        for (int y = 1; y < height; ++y) {
            pixels.insert(pixels.end(), pixels.end() - width, pixels.end());
            if (noise.Below(2) == 0) {
                pixels[pixels.size() - 1 - noise.Below(static_cast<std::uint32_t>(width))] =
                    MakeColour(static_cast<int>(noise.Below(30)), 0, 1);
            }
        }
        const std::vector<ColourValue> expected = FirstAppearanceOrder(pixels);
        const FirstCensus analysis(WriteRgbPng(width, height, pixels), CensusEnd::AtLimit);
        ASSERT_TRUE(std::holds_alternative<CensusResult>(analysis.Census)) << "round " << round;
        std::vector<ColourValue> counted;
        for (const CensusColour& place : std::get<CensusResult>(analysis.Census).Colours) {
            counted.push_back(place.Colour);
        }
        EXPECT_EQ(counted, expected) << "round " << round;
    }
}

// Within the limit a reduction changes nothing: the same places, palette line and pixels as the census alone.
// Past it, the census runs on the reduced picture, whole or row by row alike.
TEST(DecodeAndCount, ReducesOnlyPicturesPastTheLimit) {
    for (const int count : {1, 36, 37, 80}) {
        SCOPED_TRACE(count);
        const std::vector<std::uint8_t> png = WriteRgbPng(count, 2, [count] {
            std::vector<ColourValue> pixels = DescendingColours(count);
            pixels.insert(pixels.end(), pixels.rbegin(), pixels.rend());
            return pixels;
        }());
        const FirstCensus plain(png, CensusEnd::WholePicture);
        const FirstCensus reduced(png, CensusEnd::Reduce);
        ASSERT_TRUE(std::holds_alternative<CensusResult>(reduced.Census));
        const auto& result = std::get<CensusResult>(reduced.Census);
        if (count <= ColourLimit) {
            ASSERT_TRUE(std::holds_alternative<CensusResult>(plain.Census));
            const auto& expected = std::get<CensusResult>(plain.Census);
            EXPECT_FALSE(result.Reduction.has_value());
            EXPECT_EQ(reduced.PaletteLine, plain.PaletteLine);
            EXPECT_EQ(result.ThePicture->Pixels, expected.ThePicture->Pixels);
            EXPECT_EQ(result.Colours.size(), expected.Colours.size());
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<PictureError>(plain.Census));
        ASSERT_TRUE(result.Reduction.has_value());
        EXPECT_EQ(result.Reduction->ColoursBefore, count);
        EXPECT_EQ(static_cast<std::int64_t>(result.Colours.size()), result.Reduction->ColoursAfter);
        EXPECT_LE(result.Colours.size(), static_cast<std::size_t>(ColourLimit));
        Picture expected = std::get<Picture>(DecodePicture(png));
        ReduceToPalette(expected, FreshTables().Palette);
        EXPECT_EQ(result.ThePicture->Pixels, expected.Pixels);
        for (const CensusColour& place : result.Colours) {
            EXPECT_EQ(place.Colour,
                      static_cast<ColourValue>(
                          FreshTables().Palette.CalculatorPalette[static_cast<std::size_t>(place.PaletteIndex)]));
        }

        struct Keep final : RowObserver {
            bool SeeRows(const ColourValue* rows, std::int32_t width, std::int32_t count) override {
                Pixels.insert(Pixels.end(), rows,
                              rows + static_cast<std::size_t>(width) * static_cast<std::size_t>(count));
                return true;
            }
            [[nodiscard]] bool NeedsPicture() const override { return false; }
            std::vector<ColourValue> Pixels;
        } rows;
        const FirstCensus byRows(png, CensusEnd::Reduce, &rows);
        ASSERT_TRUE(std::holds_alternative<CensusResult>(byRows.Census));
        EXPECT_EQ(byRows.PaletteLine, reduced.PaletteLine);
        EXPECT_EQ(rows.Pixels, std::vector<ColourValue>(expected.Pixels.begin(), expected.Pixels.end()));
    }
}

}  // namespace
}  // namespace clipmill
