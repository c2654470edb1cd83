#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/export_command.h"
#include "export/program_file.h"
#include "picture/reduce.h"
#include "platform/decode/decode.h"
#include "tests/support/picture_writers.h"

namespace clipmill {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string SpriteEnd = "\r\nAsm(prgmSPRITE\r\n\r\n"s;
const std::string PaletteEnd = "\r\nAsm(prgmPALETTE\r\n"s;

std::string Zeros(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += ",0";
    }
    return text;
}

// Black, white and pure red match palette entries 0, 255 and 224 and get the symbols 1, 2 and 3:
//   1 1 2 3
//   2 3 3 1
//   1 2 3 2
const std::string SheetLine = "{0,0,255,224" + Zeros(39);

std::vector<std::uint8_t> RgbPng(int width, int height, const std::vector<std::uint32_t>& pixels) {
    std::vector<std::uint8_t> samples;
    for (const std::uint32_t p : pixels) {
        samples.insert(samples.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                       static_cast<std::uint8_t>(p)});
    }
    return WritePng(PngShape{.Width = width, .Height = height}, samples);
}

struct Outcome {
    int Code = -1;
    std::string Out;
    std::string Err;
};

class ExportCommand : public ::testing::Test {
protected:
    ExportCommand() : Dir(fs::temp_directory_path() / ("clipmill-export-" + std::to_string(getpid()))) {
        fs::create_directories(Dir);
        constexpr std::uint32_t K = 0x000000, W = 0xFFFFFF, R = 0xFF0000;
        Sheet = Write("sheet.png", RgbPng(4, 3, {K, K, W, R, W, R, R, K, K, W, R, W}));
        std::vector<std::uint32_t> many;
        for (std::uint32_t i = 0; i < 37; ++i) {
            many.push_back(i * 0x060504);
        }
        ManyColours = Write("many.png", RgbPng(37, 1, many));
        many.pop_back();
        Colours36 = Write("colours36.png", RgbPng(36, 1, many));
        Text = Write("notes.txt", "not a picture");
        Wide = Write("wide.png", RgbPng(2000, 1, std::vector<std::uint32_t>(2000, R)));
        Tall = Write("tall.png", RgbPng(1, 2000, std::vector<std::uint32_t>(2000, R)));
        Sprites = Write("sprites.png", SpriteSheet());
        // A white block and a red dot on green: with white as the background, the green is one region.
        std::vector<std::uint32_t> dots(10 * 4, Green);
        for (const int at : {11, 12, 13, 21, 22, 23}) {
            dots[static_cast<std::size_t>(at)] = W;
        }
        dots[16] = R;
        Dots = Write("dots.png", RgbPng(10, 4, dots));
        std::vector<std::uint32_t> columns(403 * 9, K);
        for (int x = 0; x < 403; ++x) {
            for (int y = 0; y < 9; ++y) {
                columns[static_cast<std::size_t>(y * 403 + x)] = (x >> y & 1) != 0 ? W : K;
            }
        }
        Columns = Write("columns.png", RgbPng(403, 9, columns));
    }

    static constexpr std::uint32_t Green = 0x00A000, Red = 0xDC1E1E, Blue = 0x1E1EDC;

    // 45 x 10, on green (symbol 1): a red 2x2 (red is symbol 2) at (1,1) and its repeat at (5,1); a blue 1x3
    // (symbol 3) at (9,1); a red L at (12,1) with a blue dot at (14,1) inside its rectangle, which the merge joins to
    // it; and a red line 40 long at (2,8), which is left out.
    static std::vector<std::uint8_t> SpriteSheet() {
        std::vector<std::uint32_t> pixels(45 * 10, Green);
        const auto set = [&pixels](int x, int y, std::uint32_t colour) {
            pixels[static_cast<std::size_t>(y * 45 + x)] = colour;
        };
        for (const int x : {1, 2, 5, 6}) {
            set(x, 1, Red);
            set(x, 2, Red);
        }
        for (const int y : {1, 2, 3}) {
            set(9, y, Blue);
            set(12, y, Red);
        }
        set(13, 3, Red);
        set(14, 3, Red);
        set(14, 1, Blue);
        for (int x = 2; x < 42; ++x) {
            set(x, 8, Red);
        }
        return RgbPng(45, 10, pixels);
    }
    ~ExportCommand() override { fs::remove_all(Dir); }

    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        return Write(name, std::string(bytes.begin(), bytes.end()));
    }
    std::string Write(const std::string& name, const std::string& text) {
        const fs::path path = Dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    std::string Path(const std::string& name) const { return (Dir / name).string(); }

    static Outcome Export(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), "clipmill-export");
        std::vector<const char*> argv;
        for (const std::string& a : args) {
            argv.push_back(a.c_str());
        }
        std::istringstream in(input);
        std::ostringstream out, err;
        Outcome run;
        run.Code = RunExport(static_cast<int>(argv.size()), argv.data(), in, out, err);
        run.Out = out.str();
        run.Err = err.str();
        return run;
    }

    std::string RectangleLines(int count, const std::string& rectangle) {
        std::string lines = "# generated\n";
        for (int i = 0; i < count; ++i) {
            lines += rectangle + "\n";
        }
        return Write("list" + std::to_string(count) + ".txt", lines);
    }

    // A shell command line that runs `program` with these arguments.
    static std::string Command(const std::string& program, const std::vector<std::string>& args) {
        std::string command = Quoted(program);
        for (const std::string& a : args) {
            command += " " + Quoted(a);
        }
        return command;
    }
    static std::string Quoted(const std::string& text) {
        std::string quoted = "'";
        for (const char c : text) {
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return quoted + "'";
    }

    // A shell command line run as a person would type it, its standard output and error taken unless it sends
    // them elsewhere itself.
    Outcome RunShell(const std::string& command) const {
        const int status =
            std::system(("(" + command + ") >" + Quoted(Path("out")) + " 2>" + Quoted(Path("err"))).c_str());
        const auto text = [](const std::vector<std::uint8_t>& bytes) {
            return std::string(bytes.begin(), bytes.end());
        };
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text(FileBytes(Path("out"))),
                text(FileBytes(Path("err")))};
    }
    Outcome RunProgram(const std::vector<std::string>& args) const {
        return RunShell(Command(CLIPMILL_EXPORT_PROGRAM, args));
    }

    // The names in the scratch folder that a temporary program file would have.
    std::vector<std::string> TemporaryFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Dir)) {
            const std::string name = entry.path().filename().string();
            if (name.find(".8xp.") != std::string::npos || name.find(".png.") != std::string::npos) {
                names.push_back(name);
            }
        }
        return names;
    }

    static std::vector<std::uint8_t> FileBytes(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    fs::path Dir;
    std::string Sheet, ManyColours, Colours36, Text, Wide, Tall, Sprites, Dots, Columns;
};

TEST_F(ExportCommand, WritesTheTextsOfTheWindowProgram) {
    const std::string rects = Write("rects.txt", "# two\n0,0,2,2\n\n3,2,2,2  # half outside\n");
    const std::string pngBytes = [&] {
        const auto b = FileBytes(Sheet);
        return std::string(b.begin(), b.end());
    }();
    const std::string spritesBytes = [&] {
        const auto b = FileBytes(Sprites);
        return std::string(b.begin(), b.end());
    }();
    const std::string leftOut = "clipmill-export: " + Sprites + ": region 40x1 at 2,8 left out: wider than 35\n";
    const std::string found = "1,1,2,2\n5,1,2,2\n9,1,1,3\n12,1,3,3\n";
    const struct {
        std::vector<std::string> Args;
        std::string Input;
        std::string Out;
        std::string Err = "";
    } cases[] = {
        {{Sheet}, "", SheetLine},
        {{"-"}, pngBytes, SheetLine},
        {{Sheet, "--palette"}, "", SheetLine + PaletteEnd},
        {{Sheet, "--sprites"}, "", ""},
        {{"--sprites", "--rect", "0,0,2,2", Sheet}, "", "\"000,22,11123" + SpriteEnd},
        // Pixels past the picture write "0", as in the window program.
        {{Sheet, "--sprites", "--rects", rects}, "", "\"000,22,11123" + SpriteEnd + "\"001,22,12000" + SpriteEnd},
        // Tiles from (1,1): one whole column of 2x1 tiles, two rows; the rectangle after them is entry 002.
        {{Sheet, "--grid", "2x1+1+1", "--rect", "3,0,1,1", "--sprites"},
         "",
         "\"000,21,133" + SpriteEnd + "\"001,21,123" + SpriteEnd + "\"002,11,13" + SpriteEnd},
        {{Sheet, "--palette", "--sprites", "--rect", "0,0,1,1"},
         "",
         SheetLine + PaletteEnd + "\"000,11,11" + SpriteEnd},
        // The 36th colour has no symbol and writes "0".
        {{Colours36, "--sprites", "--rect", "34,0,2,1"}, "", "\"000,21,1Z0" + SpriteEnd},
        // The sprites found, in reading order; the blue dot inside the L's rectangle is merged into it.
        {{Sprites, "--auto", "--list"}, "", "# 4 rectangles of " + Sprites + "\n" + found, leftOut},
        {{"-", "--auto", "--list"},
         spritesBytes,
         "# 4 rectangles of standard input\n" + found,
         "clipmill-export: standard input: region 40x1 at 2,8 left out: wider than 35\n"},
        // In the order of the options, with the other rectangle options.
        {{Sprites, "--rect", "0,0,1,1", "--auto", "--grid", "20x5+20+0", "--list"},
         "",
         "# 7 rectangles of " + Sprites + "\n0,0,1,1\n" + found + "20,0,20,5\n20,5,20,5\n",
         leftOut},
        // The repeated red block is left out; the merged L holds the blue dot.
        {{Sprites, "--auto", "--unique", "--sprites"},
         "",
         "\"000,22,12222" + SpriteEnd + "\"001,13,1333" + SpriteEnd + "\"002,33,1213211222" + SpriteEnd,
         leftOut},
        {{Sheet, "--grid", "1x1", "--unique", "--list"},
         "",
         "# 3 rectangles of " + Sheet + "\n0,0,1,1\n2,0,1,1\n3,0,1,1\n"},
        {{Dots, "--auto", "--list"}, "", "# 2 rectangles of " + Dots + "\n1,1,3,2\n6,1,1,1\n"},
        {{Dots, "--auto", "--background", "#ffffff", "--list"}, "", "# 1 rectangle of " + Dots + "\n0,0,10,4\n"},
        // A line break in the picture's name stays inside the comment, so the list still reads back.
        {{Write("line\nbreak.png", spritesBytes), "--rect", "0,0,1,1", "--list"},
         "",
         "# 1 rectangle of " + Path("line") + "\\x0Abreak.png\n0,0,1,1\n"},
        // The list read back gives the same rectangles.
        {{Sheet, "--rects", Write("back.txt", "# 2 rectangles of sheet.png\n0,0,2,2\n3,2,2,2\n"), "--list"},
         "",
         "# 2 rectangles of " + Sheet + "\n0,0,2,2\n3,2,2,2\n"},
        // A picture within the limit is never reduced.
        {{Sheet, "--reduce"}, "", SheetLine},
        {{Colours36, "--reduce", "--sprites", "--rect", "34,0,2,1"}, "", "\"000,21,1Z0" + SpriteEnd},
        {{Sheet, "--write-picture", Path("written.png"), "--palette"}, "", SheetLine + PaletteEnd},
    };
    for (const auto& c : cases) {
        const Outcome run = Export(c.Args, c.Input);
        EXPECT_EQ(run.Code, ExportSucceeded) << c.Args.back() << ": " << run.Err;
        EXPECT_EQ(run.Out, c.Out) << c.Args.back();
        EXPECT_EQ(run.Err, c.Err) << c.Args.back();
    }
}

TEST_F(ExportCommand, RefusesWithAReasonAndItsOwnExitCode) {
    const struct {
        std::vector<std::string> Args;
        int Code;
        std::string Message;
    } cases[] = {
        {{}, ExportUsageError, "PICTURE is required"},
        {{Sheet, "--bogus"}, ExportUsageError, "--bogus"},
        {{Sheet, "--rect", "0,0,1,1"}, ExportUsageError, "neither --sprites, --8xp nor --list"},
        {{Sheet, "--sprites", "--rect", "0,0,36,1"}, ExportUsageError, "width 36 is outside 1 to 35"},
        {{Sheet, "--sprites", "--grid", "8x8+801+0"}, ExportUsageError, "X 801 is outside 0 to 800"},
        // A list stops at its 402nd rectangle; the count of all options together comes once the grids are cut.
        {{Sheet, "--sprites", "--rects", RectangleLines(402, "0,0,1,1")},
         ExportUsageError,
         "list402.txt: more than 401 rectangles; at most 401 can be saved"},
        {{Sheet, "--sprites", "--rects", RectangleLines(401, "0,0,1,1"), "--rect", "1,1,1,1"},
         ExportUsageError,
         "402 rectangles asked for; at most 401"},
        // A grid keeps the tiles whose corner lies within X 0 to 800 and Y 0 to 650: 402 of them from 399 or 249.
        {{Wide, "--sprites", "--grid", "1x1+399+0"}, ExportUsageError, "402 rectangles asked for; at most 401"},
        {{Tall, "--sprites", "--grid", "1x1+0+249"}, ExportUsageError, "402 rectangles asked for; at most 401"},
        {{Sheet, "--sprites", "--rects",
          Write("escape.txt", "0,0,1,1\n1,\x1B]0;title\x07" + std::string(200, '9') + "\n")},
         ExportUsageError,
         "escape.txt: line 2: rectangle \"1,\\x1B]0;title\\x07" + std::string(68, '9') + "...\": expected 4 numbers"},
        {{"-", "--sprites", "--rects", "-"}, ExportUsageError, "standard input (-) is given more than once"},
        {{Sheet, "--8xp", ""}, ExportUsageError, "--8xp: the file name is empty"},
        {{Sheet, "--sprites", "--rects", Write("bad.txt", "0,0,1,1\n1,1\n")},
         ExportUsageError,
         "bad.txt: line 2: rectangle \"1,1\": expected 4 numbers"},
        {{Sheet, "--sprites", "--rects", Path("absent.txt")},
         ExportUnreadable,
         "absent.txt: cannot be read: No such file or directory"},
        {{Sheet, "--name", "HERO"}, ExportUsageError, "--name names the program of --8xp"},
        {{Sheet, "--8xp", Path("out.8xp"), "--name", "hero"}, ExportUsageError, "--name: \"hero\" is not"},
        {{Sheet, "--8xp", Path("my-sheet.8xp")}, ExportUsageError, "my-sheet.8xp: no program name can be taken"},
        {{Sheet, "--8xp", Path("sprite.8xp")}, ExportUsageError, "\"SPRITE\" is the program the exported text runs"},
        {{Path("absent.png")}, ExportUnreadable, "absent.png: cannot be read: No such file or directory"},
        {{Dir.string()}, ExportUnreadable, ": cannot be read"},
        {{Text}, ExportUndecodable, "notes.txt: cannot be decoded: not a BMP, JPEG, TGA, PNG or TIFF"},
        {{"-"}, ExportUndecodable, "standard input: cannot be decoded"},
        {{ManyColours, "--palette"},
         ExportTooManyColours,
         "many.png: 37 colours; at most 36 can be given symbols\nclipmill-export: give --reduce to reduce them to "
         "36 of the calculator's colours\n"},
        {{ManyColours, "--write-picture", Path("many-out.png")}, ExportTooManyColours, "37 colours; at most 36"},
        {{Sheet, "--write-picture", ""}, ExportUsageError, "--write-picture: the file name is empty"},
        {{Sheet, "--write-picture", Path("same"), "--8xp", Path("same")}, ExportUsageError, "name the same file"},
        {{Sheet, "--write-picture", Path("no/such/dir/out.png")},
         ExportCannotWrite,
         "out.png: cannot be written: No such file"},
        {{Sheet, "--8xp", Path("no/such/dir/out.8xp")}, ExportCannotWrite, "out.8xp: cannot be written: No such file"},
        {{Sprites, "--auto"}, ExportUsageError, "neither --sprites, --8xp nor --list"},
        {{Sprites, "--auto", "--list", "--sprites"}, ExportUsageError, "--list writes the rectangle list to standard"},
        {{Sprites, "--background", "#00A000", "--list"},
         ExportUsageError,
         "--background names the background of --auto"},
        {{Sprites, "--auto", "--background", "green", "--list"}, ExportUsageError, "\"green\": expected #RRGGBB"},
        {{Sprites, "--auto", "--background", "#00A00", "--list"}, ExportUsageError, "expected #RRGGBB"},
        // Every region left out, each named; a picture of its background alone has none.
        {{Sprites, "--auto", "--background", "#DC1E1E", "--list"},
         ExportUsageError,
         "region 45x10 at 0,0 left out: wider than 35\nclipmill-export: " + Sprites +
             ": --auto found no region that can be saved (1 left out)\n"},
        {{Wide, "--auto", "--list"}, ExportUsageError, "(0 left out)\nclipmill-export: the picture holds nothing but"},
        {{Sprites, "--auto", "--rects", RectangleLines(398, "0,0,1,1"), "--sprites"},
         ExportUsageError,
         "402 rectangles asked for; at most 401"},
        // 403 columns, each a different 1x9 tile: --unique counts the different ones against the limit.
        {{Columns, "--grid", "1x9", "--unique", "--sprites"}, ExportUsageError, "403 different rectangles asked for"},
    };
    for (const auto& c : cases) {
        const Outcome run = Export(c.Args);
        const std::string label = c.Args.empty() ? "(none)" : c.Args.back();
        EXPECT_EQ(run.Code, c.Code) << label << ": " << run.Err;
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << label << " said: " << run.Err;
        EXPECT_EQ(run.Err.rfind("clipmill-export: ", 0), 0U) << label;
        EXPECT_EQ(run.Out, "") << label;
        EXPECT_TRUE(std::all_of(run.Err.begin(), run.Err.end(), [](char ch) { return ch == '\n' || ch >= ' '; }))
            << label << " said: " << run.Err;
    }
}

// A font of 34 indexed colours from Debian's lbreakout2-data (scripts/install-deps.sh installs it for the tests): its
// glyphs are the sprites, and a run of glyphs that touch is too wide to save.
TEST_F(ExportCommand, FindsTheSpritesOfASheetMadeByOthers) {
    const std::string font = "/usr/share/games/lbreakout2/gfx/f_small_red.png";
    const Outcome list = Export({font, "--auto", "--list"});
    ASSERT_EQ(list.Code, ExportSucceeded) << list.Err;
    EXPECT_EQ(list.Out.substr(0, list.Out.find('\n')), "# 92 rectangles of " + font);
    EXPECT_EQ(list.Err, "clipmill-export: " + font + ": region 39x10 at 425,2 left out: wider than 35\n");

    // The list, fed back, saves the same rectangles as --auto.
    const Outcome found = Export({font, "--auto", "--sprites"});
    const Outcome fed = Export({font, "--rects", Write("font.txt", list.Out), "--sprites"});
    ASSERT_EQ(fed.Code, ExportSucceeded) << fed.Err;
    EXPECT_EQ(fed.Out, found.Out);
    EXPECT_NE(found.Out.find("\"091,"), std::string::npos);
    // Four pieces repeat an earlier one: the second stroke of the double quote, the apostrophe as that stroke again,
    // and two marks drawn twice.
    const Outcome unique = Export({font, "--auto", "--unique", "--list"});
    EXPECT_EQ(unique.Out.substr(0, unique.Out.find('\n')), "# 88 rectangles of " + font);
    for (const char* repeat : {"\n21,2,2,4\n", "\n59,2,2,4\n"}) {
        EXPECT_NE(list.Out.find(repeat), std::string::npos) << repeat;
        EXPECT_EQ(unique.Out.find(repeat), std::string::npos) << repeat;
    }
}

TEST_F(ExportCommand, TheFullTableOfRectanglesIsAccepted) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {Sheet, "--sprites", "--rects", RectangleLines(401, "1,1,1,1")},
             {Wide, "--sprites", "--grid", "1x1+400+0"},  // corners 400 to 800
             {Tall, "--sprites", "--grid", "1x1+0+250"},  // corners 250 to 650
         }) {
        const Outcome run = Export(args);
        EXPECT_EQ(run.Code, ExportSucceeded) << args.back() << ": " << run.Err;
        EXPECT_NE(run.Out.find("\"400,11,1"), std::string::npos) << args.back();
        EXPECT_EQ(run.Out.find("\"401,"), std::string::npos) << args.back();
    }
}

TEST_F(ExportCommand, HelpAndVersionGoToStandardOutput) {
    const Outcome help = Export({"--help"});
    EXPECT_EQ(help.Code, ExportSucceeded);
    EXPECT_NE(help.Out.find("--8xp"), std::string::npos);
    EXPECT_NE(help.Out.find("6  the program is too large"), std::string::npos);
    const Outcome version = Export({"--version"});
    EXPECT_EQ(version.Code, ExportSucceeded);
    EXPECT_EQ(version.Out.rfind("clipmill-export ", 0), 0U);
}

TEST_F(ExportCommand, WritesTheProgramFileOfBothExports) {
    const std::string file = Path("sheet.8xp");
    Write("sheet.8xp", "an older file");
    const Outcome run = Export({Sheet, "--grid", "2x2", "--8xp", file});
    ASSERT_EQ(run.Code, ExportSucceeded) << run.Err;
    EXPECT_EQ(run.Out, "");
    const std::string text = SheetLine + PaletteEnd + "\"000,22,11123" + SpriteEnd + "\"001,22,12331" + SpriteEnd;
    const auto tokens = std::get<std::vector<std::uint8_t>>(TokenizeProgramText(text));
    EXPECT_EQ(FileBytes(file), ProgramFileBytes("SHEET", tokens));
    // Only the program file and the inputs are left: no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 10);

    const Outcome named = Export({Sheet, "--8xp", file, "--name",
                                  "\xCE\xB8"
                                  "SHEET",
                                  "--palette"});
    ASSERT_EQ(named.Code, ExportSucceeded) << named.Err;
    EXPECT_EQ(named.Out, SheetLine + PaletteEnd);
    EXPECT_EQ(FileBytes(file).at(60), 0x5B);
}

// The reduced picture is what the texts were made from: written out and read again, it needs no reduction and
// gives the same texts.
TEST_F(ExportCommand, ReducesAPictureOfTooManyColoursAndWritesWhatItUsed) {
    const std::string written = Path("reduced.png");
    const std::vector<std::string> texts = {"--palette", "--sprites", "--grid", "8x1"};
    std::vector<std::string> args = {ManyColours, "--reduce", "--write-picture", written};
    args.insert(args.end(), texts.begin(), texts.end());
    const Outcome run = Export(args);
    ASSERT_EQ(run.Code, ExportSucceeded) << run.Err;

    const auto read = [](const std::string& path) {
        const std::vector<std::uint8_t> bytes = FileBytes(path);
        return std::get<Picture>(DecodePicture(std::span<const std::uint8_t>(bytes)));
    };
    Picture expected = read(ManyColours);
    PaletteTables palette;
    FillCalculatorPalette(palette);
    const ReductionFigures figures = ReduceToPalette(expected, palette);
    EXPECT_EQ(run.Err, "clipmill-export: reduced 37 colours to " + std::to_string(figures.ColoursAfter) +
                           " calculator colours, mean distance " + MeanDistanceText(figures) + "\n");
    EXPECT_EQ(read(written).Pixels, expected.Pixels);

    std::vector<std::string> again = {written};
    again.insert(again.end(), texts.begin(), texts.end());
    const Outcome reread = Export(again);
    EXPECT_EQ(reread.Code, ExportSucceeded) << reread.Err;
    EXPECT_EQ(reread.Out, run.Out);
    EXPECT_EQ(reread.Err, "");
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>());
}

TEST_F(ExportCommand, AProgramTooLargeForTheCalculatorLeavesTheOldFileAlone) {
    const std::string file = Write("big.8xp", "an older file");
    const Outcome run = Export({Sheet, "--rects", RectangleLines(60, "0,0,35,35"), "--8xp", file});
    EXPECT_EQ(run.Code, ExportTooLargeForCalculator);
    // The palette export's 102 tokens, then 60 entries of 9 header tokens, 1225 pixels and 12 closing tokens.
    EXPECT_NE(run.Err.find("big.8xp: the program would be 74862 bytes; one calculator variable holds at most 65516"),
              std::string::npos)
        << run.Err;
    EXPECT_EQ(FileBytes(file),
              std::vector<std::uint8_t>({'a', 'n', ' ', 'o', 'l', 'd', 'e', 'r', ' ', 'f', 'i', 'l', 'e'}));
}

// The program file replaces only a regular file that is not the picture; a link is followed and kept. What each
// target is, what the run says, and what is left on disk.
TEST_F(ExportCommand, WritesOnlyOverARegularFileThatIsNotThePicture) {
    const std::string old = "an older file";
    const auto sheetBytes = FileBytes(Sheet);
    const fs::path fifo = Dir / "fifo", device = Dir / "null", link = Dir / "link.8xp", linked = Dir / "linked.8xp",
                   pictureLink = Dir / "sheet-link.8xp", readOnly = Dir / "read-only.8xp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "as /dev/null; needs root";
    Write("linked.8xp", old);
    fs::create_symlink("linked.8xp", link);
    fs::create_symlink(Sheet, pictureLink);
    Write("read-only.8xp", old);
    const fs::perms readOnlyMode = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(readOnly, readOnlyMode);
    // Root may write any file, so a read-only one is replaced and stays read-only; others may not write it.
    const bool root = geteuid() == 0;
    // The program file and the picture file follow the same rules.
    for (const bool program : {true, false}) {
        const auto isProgram = [program](const fs::path& path) {
            const auto bytes = FileBytes(path.string());
            return std::string(bytes.begin(), bytes.end()).starts_with(program ? "**TI83F*" : "\x89PNG");
        };
        const auto pictureKept = [&] { return FileBytes(Sheet) == sheetBytes; };
        const struct {
            fs::path Target;
            int Code;
            std::string Message;
            std::function<bool()> Left;
        } cases[] = {
            {fifo, ExportCannotWrite,
             "fifo: cannot be written: it is a named pipe (FIFO), not a regular file; it is left",
             [&] { return fs::is_fifo(fifo); }},
            {device, ExportCannotWrite, "null: cannot be written: it is a character device, not a regular file",
             [&] { return fs::is_character_file(device); }},
            {Sheet, ExportCannotWrite, "sheet.png: cannot be written: it is the picture being read", pictureKept},
            {pictureLink, ExportCannotWrite, "sheet-link.8xp: cannot be written: it is the picture being read",
             [&] { return fs::is_symlink(pictureLink) && pictureKept(); }},
            {link, ExportSucceeded, "", [&] { return fs::is_symlink(link) && isProgram(linked); }},
            {readOnly, root ? ExportSucceeded : ExportCannotWrite, root ? "" : "Permission denied",
             [&] { return isProgram(readOnly) == root && fs::status(readOnly).permissions() == readOnlyMode; }},
            {Dir / "missing" / "out.8xp", ExportCannotWrite, "out.8xp: cannot be written: No such file or directory",
             [&] { return !fs::exists(Dir / "missing"); }},
        };
        for (const auto& c : cases) {
            const Outcome run = Export(program ? std::vector<std::string>{Sheet, "--rect", "0,0,2,2", "--8xp",
                                                                          c.Target.string(), "--name", "AB"}
                                               : std::vector<std::string>{Sheet, "--write-picture", c.Target.string()});
            EXPECT_EQ(run.Code, c.Code) << c.Target << ": " << run.Err;
            EXPECT_NE(run.Err.find(c.Message), std::string::npos) << c.Target << " said: " << run.Err;
            EXPECT_TRUE(c.Left()) << c.Target << " is not left as it should be";
        }
    }
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>());

    // Another user may not write the read-only file, though its folder would let a rename replace it.
    if (root) {
        const fs::path open = Dir / "open";
        fs::create_directory(open);
        fs::permissions(open, fs::perms::all);
        const fs::path theirs = open / "read-only.8xp";
        Write("open/read-only.8xp", old);
        fs::permissions(theirs, readOnlyMode);
        const Outcome run =
            RunShell("setpriv --reuid=65534 --regid=65534 --clear-groups " +
                     Command(CLIPMILL_EXPORT_PROGRAM, {Sheet, "--8xp", theirs.string(), "--name", "AB"}));
        EXPECT_EQ(run.Code, ExportCannotWrite) << run.Err;
        EXPECT_NE(run.Err.find("read-only.8xp: cannot be written: Permission denied"), std::string::npos) << run.Err;
        EXPECT_EQ(FileBytes(theirs.string()), std::vector<std::uint8_t>(old.begin(), old.end()));
    }
}

// A rectangle list that cannot be read, or never ends, is refused with a reason; standard input is read as one.
TEST_F(ExportCommand, ReadsRectangleListsFromAnySourceWithinBounds) {
    const struct {
        std::vector<std::string> Args;
        std::string Input;
        int Code;
        std::string Message;
    } cases[] = {
        {{Sheet, "--sprites", "--rects", Dir.string()}, "", ExportUnreadable, ": cannot be read: Is a directory"},
        {{Sheet, "--sprites", "--rects", "/proc/self/mem"},
         "",
         ExportUnreadable,
         "/proc/self/mem: cannot be read: Input/output error"},
        {{Sheet, "--sprites", "--rects", "/dev/zero"},
         "",
         ExportUnreadable,
         "/dev/zero: larger than 1048576 bytes, far more than a list of 401 rectangles needs"},
    };
    for (const auto& c : cases) {
        const Outcome run = Export(c.Args, c.Input);
        EXPECT_EQ(run.Code, c.Code) << c.Args.back() << ": " << run.Err;
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << c.Args.back() << " said: " << run.Err;
    }
    const Outcome piped = Export({Sheet, "--sprites", "--rects", "-"}, "0,0,1,1 # from a pipe\n1,0,1,1");
    EXPECT_EQ(piped.Code, ExportSucceeded) << piped.Err;
    EXPECT_EQ(piped.Out, "\"000,11,11" + SpriteEnd + "\"001,11,11" + SpriteEnd);

    // Endless sources, each bounded in time: rectangles with no end stop at the 402nd, a device at 1 MiB.
    const std::string program = Command(CLIPMILL_EXPORT_PROGRAM, {Sheet, "--sprites", "--rects", "-"});
    const Outcome endless = RunShell("yes 0,0,1,1 | timeout 60 " + program);
    EXPECT_EQ(endless.Code, ExportUsageError) << endless.Err;
    EXPECT_NE(endless.Err.find("standard input: more than 401 rectangles"), std::string::npos) << endless.Err;
    const Outcome zeros = RunShell("timeout 60 " + program + " </dev/zero");
    EXPECT_EQ(zeros.Code, ExportUnreadable) << zeros.Err;
}

// A picture on standard input that never ends: refused at once when its first bytes start no picture, and
// otherwise at the file limit within about that much memory, also under a real address-space limit, never with
// an abort. Runs the release build, as the sanitizers cannot run under such a limit.
TEST_F(ExportCommand, AnEndlessPictureOnStandardInputEndsInARefusal) {
    const Outcome zeros = RunShell("timeout 60 " + Command(CLIPMILL_EXPORT_PROGRAM, {"-"}) + " </dev/zero");
    EXPECT_EQ(zeros.Code, ExportUndecodable) << zeros.Err;
    EXPECT_NE(zeros.Err.find("standard input: cannot be decoded: not a BMP"), std::string::npos) << zeros.Err;

    const std::string release = CLIPMILL_RELEASE_EXPORT_PROGRAM;
    ASSERT_EQ(access(release.c_str(), X_OK), 0) << release << " is missing: build the release preset first";
    const std::string endlessPng = R"((printf '\211PNG\r\n\032\n'; exec cat /dev/zero) | )";
    const struct {
        int LimitKiB;
        std::string Message;
    } cases[] = {
        // 1.14 GiB: the file limit comes before the memory's.
        {1200000, "standard input: larger than 1073741824 bytes"},
        {400000, "standard input: a picture too large for the memory left"},
    };
    for (const auto& c : cases) {
        const Outcome run = RunShell(endlessPng + "(ulimit -v " + std::to_string(c.LimitKiB) + " && exec timeout 120 " +
                                     Command(release, {"-"}) + ")");
        EXPECT_EQ(run.Code, ExportUnreadable) << c.LimitKiB << ": " << run.Err;
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << c.LimitKiB << " said: " << run.Err;
    }
    // Too little memory for the colour tables: whatever runs short, the same refusal.
    const Outcome tables = RunShell("ulimit -v 10000 && " + Command(release, {Sheet}));
    EXPECT_EQ(tables.Code, ExportUnreadable) << tables.Err;
    EXPECT_NE(tables.Err.find("sheet.png: a picture too large for the memory left"), std::string::npos) << tables.Err;
}

// A picture within the limits that needs more memory than is left: the same refusal whether the decoder's own
// allocation fails (an interlaced PNG is decoded whole, 512 MB here) or the colour tables' before it.
TEST_F(ExportCommand, MemoryThatRunsShortAnywhereEndsInTheSameRefusal) {
    const std::string release = CLIPMILL_RELEASE_EXPORT_PROGRAM;
    ASSERT_EQ(access(release.c_str(), X_OK), 0) << release << " is missing: build the release preset first";
    constexpr int Width = 16000, Height = 8000;
    const PngShape shape{.Width = Width,
                         .Height = Height,
                         .BitDepth = 1,
                         .ColourType = PNG_COLOR_TYPE_PALETTE,
                         .Interlaced = true,
                         .Palette = {{0, 0, 0}, {255, 0, 0}}};
    const std::string big = Write("big.png", WritePng(shape, std::vector<std::uint8_t>(Width / 8 * Height, 0x0F)));
    for (const int limitKiB : {300000, 10000}) {
        const Outcome run = RunShell("ulimit -v " + std::to_string(limitKiB) + " && " + Command(release, {big}));
        EXPECT_EQ(run.Code, ExportUnreadable) << limitKiB << ": " << run.Err;
        EXPECT_NE(run.Err.find("big.png: a picture too large for the memory left"), std::string::npos)
            << limitKiB << " said: " << run.Err;
    }
}

// A signal that ends the program while it writes the program file (its fsync held back by strace) removes the
// temporary file first, and the program ends with that signal, as a script waiting for it expects.
TEST_F(ExportCommand, ASignalDuringTheWriteLeavesNoTemporaryFile) {
    using namespace std::chrono_literals;
    const std::string target = Path("out.8xp");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const pid_t strace = fork();
        ASSERT_GE(strace, 0);
        if (strace == 0) {
            execlp("strace", "strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                   "inject=fsync:delay_enter=3000000", CLIPMILL_EXPORT_PROGRAM, Sheet.c_str(), "--8xp", target.c_str(),
                   "--name", "AB", static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (TemporaryFiles().empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        std::ifstream children("/proc/" + std::to_string(strace) + "/task/" + std::to_string(strace) + "/children");
        pid_t program = 0;
        children >> program;
        EXPECT_EQ(TemporaryFiles().size(), 1U) << "no temporary file while fsync is held back";
        EXPECT_GT(program, 0);
        if (program > 0) {
            kill(program, signal);
        }
        int status = 0;
        waitpid(strace, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal) << ": status " << status;
        EXPECT_EQ(TemporaryFiles(), std::vector<std::string>()) << strsignal(signal);
        EXPECT_FALSE(fs::exists(target)) << strsignal(signal);
    }
}

// Help and the version are data like any other: a full or closed standard output ends in exit 7.
TEST_F(ExportCommand, HelpAndVersionToAnUnwritableOutputFail) {
    for (const std::string option : {"--help", "--version"}) {
        for (const std::string redirect : {" >/dev/full", " >&-"}) {
            const Outcome run = RunShell(Command(CLIPMILL_EXPORT_PROGRAM, {option}) + redirect);
            EXPECT_EQ(run.Code, ExportCannotWrite) << option << redirect << ": " << run.Err;
            EXPECT_NE(run.Err.find("standard output cannot be written"), std::string::npos) << option << redirect;
        }
    }
}

}  // namespace
}  // namespace clipmill
