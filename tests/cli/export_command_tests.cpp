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
    std::string Sheet, ManyColours, Colours36, Text, Wide, Tall;
};

TEST_F(ExportCommand, WritesTheTextsOfTheWindowProgram) {
    const std::string rects = Write("rects.txt", "# two\n0,0,2,2\n\n3,2,2,2  # half outside\n");
    const std::string pngBytes = [&] {
        const auto b = FileBytes(Sheet);
        return std::string(b.begin(), b.end());
    }();
    const struct {
        std::vector<std::string> Args;
        std::string Input;
        std::string Out;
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
        // A picture within the limit is never reduced.
        {{Sheet, "--reduce"}, "", SheetLine},
        {{Colours36, "--reduce", "--sprites", "--rect", "34,0,2,1"}, "", "\"000,21,1Z0" + SpriteEnd},
        {{Sheet, "--write-picture", Path("written.png"), "--palette"}, "", SheetLine + PaletteEnd},
    };
    for (const auto& c : cases) {
        const Outcome run = Export(c.Args, c.Input);
        EXPECT_EQ(run.Code, ExportSucceeded) << c.Args.back() << ": " << run.Err;
        EXPECT_EQ(run.Out, c.Out) << c.Args.back();
        EXPECT_EQ(run.Err, "") << c.Args.back();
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
        {{Sheet, "--rect", "0,0,1,1"}, ExportUsageError, "neither --sprites nor --8xp"},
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
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 7);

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

// The program loads libtiff and libjpeg itself on the first picture of their format; it must read every kind of
// TIFF and JPEG as the core linked to them does: each TIFF compression (and so each codec library libtiff loads),
// fields read and set, libjpeg's errors that end in a jump out of it, refusals.
TEST_F(ExportCommand, TheProgramReadsTiffAndJpegAsTheLinkedCoreDoes) {
    // Red, green, blue, white; the last one's alpha, unassociated, is set to associated before reading.
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 9, 0, 0, 255, 255, 255, 255, 255, 0};
    const auto written =
        WriteTiff({.Width = 2, .Height = 2, .Samples = 4, .ExtraSample = EXTRASAMPLE_UNASSALPHA}, rgba);
    const auto Flat = [](std::size_t count, std::uint8_t value) { return std::vector<std::uint8_t>(count, value); };
    const auto Cut = [](std::vector<std::uint8_t> bytes, std::size_t size) {
        bytes.resize(size);
        return bytes;
    };
    std::vector<std::vector<std::string>> runs = {
        {Write("written.tif", written), "--palette", "--sprites", "--rect", "0,0,2,2"},
        {Write("cut.tif", Cut(written, 40))},
        {Write("header.tif", std::string("II*\0", 4))},
        {Write("grey.jpg", WriteJpeg({.Width = 8, .Height = 8, .Progressive = true}, Flat(8 * 8 * 3, 90)))},
        {Write("cmyk.jpg",
               WriteJpeg({.Width = 8, .Height = 8, .Components = 4, .ColourSpace = JCS_CMYK}, Flat(8 * 8 * 4, 40)))},
        {Write("cut.jpg", Cut(WriteJpeg({.Width = 16, .Height = 16}, Flat(16 * 16 * 3, 7)), 200))},
    };
    // One TIFF per compression: JPEG, old JPEG, LZW, Deflate, PackBits, CCITT G4, ZSTD, WebP, LZMA, LogLuv; two
    // damaged JPEGs.
    for (const char* name :
         {"image-tiff/images/tiled-jpeg-rgb-u8.tif", "image-tiff/libtiffpic/smallliz.tif",
          "image-rs-image/tiff/hpredict.tiff", "pillow/tiff/compression.tif",
          "image-rs-image/tiff/hpredict_packbits.tiff", "image-tiff/images/fax4.tiff",
          "image-tiff/images/int16_zstd.tif", "pillow/tiff/hopper_webp.tif", "pillow/tiff/hopper_lzma.tif",
          "libtiff/logluv-3c-16b.tiff", "imagetestsuite/jpg/f012a4321f00f12af6b1eee7580ffb9c.jpg",
          "imagetestsuite/jpg/897b8b6d8feb466aa6cad5f512c3fce2.jpg"}) {
        const fs::path path = fs::path(CLIPMILL_TESTDATA_DIR) / name;
        if (fs::exists(path)) {
            runs.push_back({path.string()});
        }
    }
    ASSERT_GT(runs.size(), 6U) << "the TIFF and JPEG files of " CLIPMILL_TESTDATA_DIR " are missing";
    for (const auto& args : runs) {
        const Outcome inProcess = Export(args);
        const Outcome program = RunProgram(args);
        EXPECT_EQ(program.Code, inProcess.Code) << args[0] << ": " << program.Err;
        EXPECT_EQ(program.Out, inProcess.Out) << args[0];
        EXPECT_EQ(program.Err, inProcess.Err) << args[0];
    }
    // Four colours in the order written, none lost to the alpha.
    EXPECT_EQ(Export(runs[0]).Out, "{0,224,7,24,255" + Zeros(38) + PaletteEnd + "\"000,22,11234" + SpriteEnd);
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
