#include "cli/export_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "export/analyse_picture.h"
#include "export/export_texts.h"
#include "export/program_file.h"
#include "export/symbol_grid.h"
#include "platform/decode/decode.h"
#include "selection/rectangle_list.h"

#ifndef CLIPMILL_VERSION
#define CLIPMILL_VERSION "unknown"
#endif

namespace clipmill {

namespace {

constexpr const char* ProgramName = "clipmill-export";
constexpr const char* StandardInputName = "-";

const std::string ExitCodesText =
    "Exit codes:\n"
    "  0  success\n"
    "  2  usage: options, rectangles or program name not accepted, or more than 401 rectangles\n"
    "  3  the picture or the rectangle list cannot be read\n"
    "  4  the picture cannot be decoded (the reason follows)\n"
    "  5  the picture has more than 36 colours (the count follows)\n"
    "  6  the program is too large for one calculator variable (nothing is written)\n"
    "  7  the program file or standard output cannot be written\n";

// What went wrong, for standard error, with the exit code that goes with it.
struct Failure {
    int Code;
    std::string Message;
};

struct Options {
    std::string Picture;
    bool Palette = false;
    bool Sprites = false;
    std::string ProgramFile;
    std::string Name;
    std::vector<std::string> Rects;
    std::vector<std::string> RectFiles;
    std::vector<std::string> Grids;
    // The rectangle options in the order they were given: which option, and its n-th value.
    std::vector<std::pair<const CLI::Option*, std::size_t>> RectangleOrder;
};

// A piece of the rectangle list: rectangles known before the picture is read, or a grid that needs its size.
struct RectangleSource {
    std::vector<SavedRectangle> Fixed;
    std::optional<TileGrid> Grid;
};

std::string DecodeProblemText(DecodeError error) {
    switch (error) {
        case DecodeError::CannotRead:
            return "cannot be read";
        case DecodeError::NotRecognised:
            return "not a BMP, JPEG, TGA, PNG or TIFF picture";
        case DecodeError::Truncated:
            return "the data ends before the picture does";
        case DecodeError::UnsupportedVariant:
            return "a variant of its format that is not read";
        case DecodeError::TooLarge:
            return "larger than " + std::to_string(MaxPictureSide) + " pixels a side or " +
                   std::to_string(MaxPicturePixels) + " pixels";
        case DecodeError::Corrupt:
            return "the content contradicts itself";
        case DecodeError::OutOfMemory:
            return "there is not enough memory to decode it";
        case DecodeError::Stopped:
            break;  // never here: this census counts to the end and stops no decode
    }
    return std::string(DecodeErrorName(error));
}

// The exit code and message of a picture that gave no census.
Failure PictureFailure(const std::string& pictureName, const PictureError& error) {
    switch (error.Kind) {
        case PictureErrorKind::TooManyColours:
            return {ExportTooManyColours, pictureName + ": " + std::to_string(error.ColourCount) +
                                              " colours; at most " + std::to_string(ColourLimit) +
                                              " can be given symbols"};
        case PictureErrorKind::Unreadable:
            return {ExportUnreadable, pictureName + ": cannot be read"};
        case PictureErrorKind::Undecodable:
        case PictureErrorKind::TooLarge:
            break;
    }
    const DecodeError reason = error.Reason.value_or(
        error.Kind == PictureErrorKind::TooLarge ? DecodeError::TooLarge : DecodeError::NotRecognised);
    return {ExportUndecodable, pictureName + ": cannot be decoded: " + DecodeProblemText(reason)};
}

std::string ErrnoText(int error) { return error != 0 ? std::strerror(error) : "not a regular file"; }

std::variant<FileBytes, Failure> ReadPicture(const std::string& path, std::istream& in) {
    if (path == StandardInputName) {
        FileBytes bytes;
        std::array<char, 1 << 16> chunk{};
        while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
            bytes.insert(bytes.end(), chunk.data(), chunk.data() + in.gcount());
            if (bytes.size() > static_cast<std::size_t>(MaxPictureFileBytes)) {
                return Failure{ExportUnreadable,
                               "standard input: larger than " + std::to_string(MaxPictureFileBytes) + " bytes"};
            }
        }
        if (in.bad()) {
            return Failure{ExportUnreadable, "standard input: cannot be read"};
        }
        return bytes;
    }
    errno = 0;
    auto bytes = ReadPictureFile(path);
    const int error = errno;
    if (const DecodeError* problem = std::get_if<DecodeError>(&bytes)) {
        const std::string reason = *problem == DecodeError::TooLarge
                                       ? "larger than " + std::to_string(MaxPictureFileBytes) + " bytes"
                                       : "cannot be read: " + ErrnoText(error);
        return Failure{ExportUnreadable, path + ": " + reason};
    }
    return std::move(std::get<FileBytes>(bytes));
}

std::optional<Failure> ReadRectangleFile(const std::string& path, RectangleSource& source) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return Failure{ExportUnreadable, path + ": cannot be read: " + ErrnoText(errno)};
    }
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        return Failure{ExportUnreadable, path + ": cannot be read"};
    }
    auto list = ParseRectangleList(text);
    if (auto* problem = std::get_if<std::string>(&list)) {
        return Failure{ExportUsageError, path + ": " + *problem};
    }
    source.Fixed = std::get<std::vector<SavedRectangle>>(std::move(list));
    return std::nullopt;
}

// The rectangle options read in the order given, grids left for when the picture's size is known.
std::variant<std::vector<RectangleSource>, Failure> RectangleSources(const Options& options, const CLI::App& app) {
    const CLI::Option* rect = app.get_option("--rect");
    const CLI::Option* rects = app.get_option("--rects");
    std::vector<RectangleSource> sources;
    for (const auto& [option, n] : options.RectangleOrder) {
        RectangleSource source;
        if (option == rect) {
            auto parsed = ParseRectangle(options.Rects[n]);
            if (auto* problem = std::get_if<std::string>(&parsed)) {
                return Failure{ExportUsageError, *problem};
            }
            source.Fixed.push_back(std::get<SavedRectangle>(parsed));
        } else if (option == rects) {
            if (auto failure = ReadRectangleFile(options.RectFiles[n], source)) {
                return *failure;
            }
        } else {
            auto parsed = ParseTileGrid(options.Grids[n]);
            if (auto* problem = std::get_if<std::string>(&parsed)) {
                return Failure{ExportUsageError, *problem};
            }
            source.Grid = std::get<TileGrid>(parsed);
        }
        sources.push_back(std::move(source));
    }
    return sources;
}

// The pixels the rectangles can read, known before the picture's size: a grid reaches to its far sides.
PixelWindow PixelsRead(const std::vector<RectangleSource>& sources) {
    PixelWindow window;
    for (const RectangleSource& source : sources) {
        if (source.Grid) {
            window = window.Joined({source.Grid->X, source.Grid->Y, PixelWindow::Unbounded, PixelWindow::Unbounded});
        }
        for (const SavedRectangle& r : source.Fixed) {
            window = window.Joined({r.X, r.Y, std::int64_t{r.X} + r.Width, std::int64_t{r.Y} + r.Height});
        }
    }
    return window;
}

std::variant<std::vector<SavedRectangle>, Failure> Rectangles(const std::vector<RectangleSource>& sources,
                                                              const PictureSymbols& picture) {
    std::int64_t asked = 0;
    for (const RectangleSource& source : sources) {
        asked += source.Grid ? TileCount(*source.Grid, picture.Width(), picture.Height())
                             : static_cast<std::int64_t>(source.Fixed.size());
    }
    if (asked > SavedSpriteCapacity) {
        return Failure{ExportUsageError, std::to_string(asked) + " rectangles asked for; at most " +
                                             std::to_string(SavedSpriteCapacity) + " can be saved"};
    }
    std::vector<SavedRectangle> all;
    for (const RectangleSource& source : sources) {
        const std::vector<SavedRectangle> part =
            source.Grid ? Tiles(*source.Grid, picture.Width(), picture.Height()) : source.Fixed;
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Writes a sibling temporary file and renames it over `path`, so that `path` is either untouched or whole.
std::optional<std::string> WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return std::strerror(errno);
    }
    const mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    ok = ok && fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(temporary.c_str());
        return error != 0 ? std::strerror(error) : "short write";
    }
    return std::nullopt;
}

void DefineOptions(CLI::App& app, Options& options) {
    app.add_option("PICTURE", options.Picture, "BMP, JPEG, TGA, PNG or TIFF picture; - reads standard input")
        ->required();
    app.add_flag("--palette", options.Palette,
                 "write the palette export: the palette line and the line that runs PALETTE");
    app.add_flag("--sprites", options.Sprites, "write the sprite export of the rectangles");
    app.add_option("--rect", options.Rects, "save the rectangle X,Y,W,H (repeatable)")
        ->type_name("X,Y,W,H")
        ->allow_extra_args(false);
    app.add_option("--rects", options.RectFiles, "save the rectangles of FILE, one X,Y,W,H a line, # comments")
        ->type_name("FILE")
        ->allow_extra_args(false);
    app.add_option("--grid", options.Grids, "save every whole WxH tile of the picture, row by row, from X,Y")
        ->type_name("WxH[+X+Y]")
        ->allow_extra_args(false);
    app.add_option("--8xp", options.ProgramFile,
                   "write a TI-83 Premium CE / TI-84 Plus CE program file of the palette and sprite exports")
        ->type_name("FILE");
    app.add_option("--name", options.Name, "the program's name (default: from the --8xp file name)")->type_name("NAME");
    app.set_version_flag("--version", std::string(ProgramName) + " " + CLIPMILL_VERSION);
    app.footer(
        "With no output option the palette line is written to standard output, as the window program puts it "
        "on the clipboard. Rectangles keep the order given; each side 1 to 35, X 0 to 800, Y 0 to 650, at most "
        "401 in all.\n\n" +
        ExitCodesText);
}

std::string ChosenProgramName(const Options& options, const CLI::App& app) {
    return app.count("--name") > 0 ? options.Name : ProgramNameFromFileName(options.ProgramFile);
}

std::optional<Failure> CheckOptions(const Options& options, const CLI::App& app) {
    const bool anyRectangles = !options.RectangleOrder.empty();
    if (anyRectangles && !options.Sprites && options.ProgramFile.empty()) {
        return Failure{ExportUsageError, "rectangles are given but neither --sprites nor --8xp uses them"};
    }
    if (app.count("--name") > 0 && options.ProgramFile.empty()) {
        return Failure{ExportUsageError, "--name names the program of --8xp, which is not given"};
    }
    if (!options.ProgramFile.empty()) {
        if (auto problem = ProgramNameProblem(ChosenProgramName(options, app))) {
            return Failure{ExportUsageError, app.count("--name") > 0 ? "--name: " + *problem
                                                                     : options.ProgramFile +
                                                                           ": no program name can be taken from "
                                                                           "the file name (" +
                                                                           *problem + "); give one with --name"};
        }
    }
    return std::nullopt;
}

int Fail(std::ostream& err, const Failure& failure) {
    err << ProgramName << ": " << failure.Message << "\n";
    return failure.Code;
}

}  // namespace

int RunExport(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err) {
    CLI::App app{"Writes Clipmill's palette and sprite texts, or a calculator program file, for a picture.",
                 ProgramName};
    Options options;
    DefineOptions(app, options);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return ExportSucceeded;
    } catch (const CLI::CallForVersion& version) {
        out << version.what() << "\n";
        return ExportSucceeded;
    } catch (const CLI::ParseError& e) {
        err << ProgramName << ": " << e.what() << "\nRun " << ProgramName << " --help for the options.\n";
        return ExportUsageError;
    }
    std::map<const CLI::Option*, std::size_t> seen;
    for (const CLI::Option* option : app.parse_order()) {
        const std::string name = option->get_name();
        if (name == "--rect" || name == "--rects" || name == "--grid") {
            options.RectangleOrder.emplace_back(option, seen[option]++);
        }
    }
    if (auto failure = CheckOptions(options, app)) {
        return Fail(err, *failure);
    }
    auto sources = RectangleSources(options, app);
    if (auto* failure = std::get_if<Failure>(&sources)) {
        return Fail(err, *failure);
    }

    auto bytes = ReadPicture(options.Picture, in);
    if (auto* failure = std::get_if<Failure>(&bytes)) {
        return Fail(err, *failure);
    }
    const std::string pictureName = options.Picture == StandardInputName ? "standard input" : options.Picture;
    // The picture is not kept: the grid keeps the census place of each pixel the rectangles can read, a byte
    // each, from the rows as they are decoded, and the decoder lets each row go once it is counted.
    FreshTables tables;
    SymbolGrid picture(tables.Colours, PixelsRead(std::get<std::vector<RectangleSource>>(sources)));
    PictureAnalysis analysis = AnalysePictureRows(std::get<FileBytes>(bytes), tables.Colours, tables.Palette, picture);
    std::get<FileBytes>(bytes) = {};  // the file's bytes are not needed past the decoder
    if (const auto* problem = std::get_if<PictureError>(&analysis)) {
        return Fail(err, PictureFailure(pictureName, *problem));
    }
    const CensusResult& census = std::get<CensusResult>(analysis);
    picture.GiveSymbols(census.Colours);

    auto rectangles = Rectangles(std::get<std::vector<RectangleSource>>(sources), picture);
    if (auto* failure = std::get_if<Failure>(&rectangles)) {
        return Fail(err, *failure);
    }
    const SelectionState selection = SelectionWithSaved(std::get<std::vector<SavedRectangle>>(rectangles));
    ExportState paletteExport{census.PaletteLine};
    AppendPaletteProgramLine(paletteExport);  // as one press of the palette export after the load
    const std::string spriteExport =
        options.Sprites ? SpriteExportText(selection, tables.Colours, picture) : std::string();
    // The program's text is the palette export followed by the sprite export, written straight after it when
    // standard output does not need the sprite export on its own.
    std::string programText;
    if (!options.ProgramFile.empty()) {
        programText = paletteExport.PaletteText;
        if (options.Sprites) {
            programText += spriteExport;
        } else {
            AppendSpriteExportText(programText, selection, tables.Colours, picture);
        }
    }

    if (!options.ProgramFile.empty()) {
        auto tokens = TokenizeProgramText(programText);
        programText = std::string();  // the file is then built in the memory the text leaves
        if (const auto* untokenizable = std::get_if<UntokenizableText>(&tokens)) {
            return Fail(err, {ExportCannotWrite, options.ProgramFile + ": the text has no calculator token at byte " +
                                                     std::to_string(untokenizable->Offset)});
        }
        const auto& body = std::get<std::vector<std::uint8_t>>(tokens);
        if (body.size() > MaxProgramBodyBytes) {
            return Fail(err, {ExportTooLargeForCalculator,
                              options.ProgramFile + ": the program would be " + std::to_string(body.size()) +
                                  " bytes; one calculator variable holds at most " +
                                  std::to_string(MaxProgramBodyBytes) + "; nothing written"});
        }
        const std::vector<std::uint8_t> file = ProgramFileBytes(ChosenProgramName(options, app), body);
        if (auto problem = WriteWholeFile(options.ProgramFile, file)) {
            return Fail(err, {ExportCannotWrite, options.ProgramFile + ": cannot be written: " + *problem});
        }
    }

    if (options.Palette) {
        out << paletteExport.PaletteText;
    }
    if (options.Sprites) {
        out << spriteExport;
    }
    if (!options.Palette && !options.Sprites && options.ProgramFile.empty()) {
        out << census.PaletteLine;
    }
    out.flush();
    if (!out) {
        return Fail(err, {ExportCannotWrite, "standard output cannot be written"});
    }
    return ExportSucceeded;
}

}  // namespace clipmill
