/*
 * Turns the command line into an Options that a run can rely on, or into an exit code.
 * ParseOptions drives the steps, and their order matters: DefineOptions ties each option to a
 * member of the caller's Options, the parse fills those members, RecordGiven adds what the values
 * alone cannot tell, and CheckOptions judges the combination from both. A rule about options that
 * do not go together belongs in CheckOptions, which stops at the first one broken.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <ostream>

#include "cli/found_sprites.h"
#include "cli/messages.h"
#include "export/program_file.h"
#include "platform/decode/decode.h"
#include "selection/rectangle_list.h"

#ifndef CLIPMILL_VERSION
// Stands in when the build defines no version. A build that does define it has to give a quoted
// string, as it is appended to a std::string for --version.
#define CLIPMILL_VERSION "unknown"
#endif

namespace clipmill::cli {

namespace {

// Written by hand: neither the codes nor the limits 401 and 36 are taken from the constants the
// code uses, so a change to one of those has to be repeated here and in the help texts below.
const std::string ExitCodesText =
    "Exit codes:\n"
    "  0  success\n"
    "  2  usage: options, rectangles or program name not accepted, more than 401 rectangles, or --auto found no\n"
    "     region that can be saved\n"
    "  3  the picture or the rectangle list cannot be read, or the picture is too large for the memory left\n"
    "  4  the picture cannot be decoded (the reason follows)\n"
    "  5  the picture has more than 36 colours (the count follows) and --reduce is not given\n"
    "  6  the program is too large for one calculator variable (nothing is written)\n"
    "  7  the program file, the picture file or standard output cannot be written\n";

// The members are bound by reference and written during the parse, so `options` has to outlive it.
// Values are stored as typed; rectangles, grids and colours are read from their text later.
void DefineOptions(CLI::App& app, Options& options) {
    app.add_option("PICTURE", options.Picture, PictureFormatNames() + " picture; - reads standard input")->required();
    app.add_flag("--palette", options.Palette,
                 "write the palette export: the palette line and the line that runs PALETTE");
    app.add_flag("--sprites", options.Sprites, "write the sprite export of the rectangles");
    // Left to itself, a CLI11 option bound to a vector also takes the words after its first value,
    // so in "--rect 0,0,8,8 a.png --list" it could swallow the picture. allow_extra_args(false)
    // holds it to one value each time it is given; --rects and --grid need the same.
    app.add_option("--rect", options.Rects, "save the rectangle X,Y,W,H (repeatable)")
        ->type_name("X,Y,W,H")
        ->allow_extra_args(false);
    app.add_option("--rects", options.RectFiles,
                   "save the rectangles of FILE, one X,Y,W,H a line, # comments; - reads standard input")
        ->type_name("FILE")
        ->allow_extra_args(false);
    app.add_option("--grid", options.Grids,
                   "save every whole WxH tile of the picture, row by row, from X,Y; tiles whose corner lies past "
                   "X 800 or Y 650 are left out")
        ->type_name("WxH[+X+Y]")
        ->allow_extra_args(false);
    app.add_flag("--auto", options.Auto,
                 "save every sprite of the picture: the 8-connected regions of pixels that are not the background, "
                 "merged while their rectangles overlap, by top edge then left edge; a region wider or higher than "
                 "35, or whose corner lies past X 800 or Y 650, is named on standard error and left out");
    app.add_option("--background", options.Background,
                   "the background --auto finds regions on (default: the most common colour of the picture's border)")
        ->type_name("#RRGGBB");
    app.add_flag("--unique", options.Unique,
                 "leave out a rectangle whose size and pixels equal those of an earlier one");
    app.add_flag("--list", options.List,
                 "write the rectangles to standard output, one X,Y,W,H a line after a comment naming the picture, "
                 "as --rects reads them");
    app.add_option("--8xp", options.ProgramFile,
                   "write a TI-83 Premium CE / TI-84 Plus CE program file of the palette and sprite exports")
        ->type_name("FILE");
    app.add_flag("--reduce", options.Reduce,
                 "reduce a picture of more than 36 colours to at most 36 of the calculator's palette colours");
    app.add_option("--write-picture", options.PictureFile,
                   "write the picture as the export used it (reduced, or as loaded) as a PNG file")
        ->type_name("FILE");
    app.add_option("--name", options.Name, "the program's name (default: from the --8xp file name)")->type_name("NAME");
    // CLI11 answers this flag by throwing CallForVersion with this text, which ParseOptions
    // catches and prints.
    app.set_version_flag("--version", std::string(ProgramName) + " " + CLIPMILL_VERSION);
    app.footer(
        "With no output option the palette line is written to standard output, as the window program puts it "
        "on the clipboard. Rectangles keep the order given; each side 1 to 35, X 0 to 800, Y 0 to 650, at most "
        "401 in all.\n\n" +
        ExitCodesText);
}

// What the parser saw beyond the values: which options were given, and the rectangle options' order.
void RecordGiven(const CLI::App& app, Options& options) {
    // The count tells an option given with an empty value from one left out, which look the same
    // in the string itself.
    options.ProgramFileGiven = app.count("--8xp") > 0;
    options.NameGiven = app.count("--name") > 0;
    options.BackgroundGiven = app.count("--background") > 0;
    options.PictureFileGiven = app.count("--write-picture") > 0;
    // These names have to match the ones in DefineOptions. A rectangle option missing here would
    // still parse, but would never reach RectangleOrder, and its rectangles would be dropped
    // without a word.
    constexpr std::array<std::pair<const char*, RectangleOption>, 4> Kinds = {{{"--rect", RectangleOption::Rect},
                                                                               {"--rects", RectangleOption::Rects},
                                                                               {"--grid", RectangleOption::Grid},
                                                                               {"--auto", RectangleOption::Auto}}};
    // Counts each option's values so far, which gives the index into that option's own vector.
    // "--rect A --grid B --rect C" records (Rect, 0), (Grid, 0), (Rect, 1), so RectangleSources
    // finds C at Rects[1].
    std::array<std::size_t, Kinds.size()> seen{};
    for (const CLI::Option* option : app.parse_order()) {
        const std::string name = option->get_name();
        for (std::size_t k = 0; k < Kinds.size(); ++k) {
            if (name == Kinds[k].first) {
                options.RectangleOrder.emplace_back(Kinds[k].second, seen[k]++);
            }
        }
    }
}

std::optional<Failure> CheckOptions(const Options& options) {
    // Comes first because the checks below take an empty ProgramFile to mean that --8xp was not
    // given.
    if (options.ProgramFileGiven && options.ProgramFile.empty()) {
        return Failure{ExportUsageError, "--8xp: the file name is empty"};
    }
    // Counts --auto as well, since RecordGiven puts it in the same order list.
    const bool anyRectangles = !options.RectangleOrder.empty();
    if (anyRectangles && !options.Sprites && options.ProgramFile.empty() && !options.List) {
        return Failure{ExportUsageError, "rectangles are given but neither --sprites, --8xp nor --list uses them"};
    }
    if (options.List && (options.Palette || options.Sprites)) {
        return Failure{ExportUsageError,
                       "--list writes the rectangle list to standard output, where --palette and --sprites write "
                       "too; use --8xp for the texts, or run twice"};
    }
    if (options.BackgroundGiven) {
        if (!options.Auto) {
            return Failure{ExportUsageError, "--background names the background of --auto, which is not given"};
        }
        // FillFoundSprites parses this text again and has no message for a bad one: no colour
        // there means the default background, so a misspelt colour has to be refused here.
        if (!ParseHexColour(options.Background)) {
            return Failure{ExportUsageError,
                           "--background \"" + EchoedText(options.Background) + "\": expected #RRGGBB, as #00A000"};
        }
    }
    // The picture and the rectangle files share the one input: "- --rects -" counts 2 and is
    // refused, as is "--rects -" given twice.
    const auto fromInput = std::count(options.RectFiles.begin(), options.RectFiles.end(), StandardInputName) +
                           (options.Picture == StandardInputName ? 1 : 0);
    if (fromInput > 1) {
        return Failure{ExportUsageError, "standard input (-) is given more than once; it can be read only once"};
    }
    if (options.PictureFileGiven && options.PictureFile.empty()) {
        return Failure{ExportUsageError, "--write-picture: the file name is empty"};
    }
    // Both names are empty when neither option is given, and would compare equal without the first
    // test.
    if (!options.PictureFile.empty() && options.PictureFile == options.ProgramFile) {
        return Failure{ExportUsageError, "--write-picture and --8xp name the same file"};
    }
    if (options.NameGiven && options.ProgramFile.empty()) {
        return Failure{ExportUsageError, "--name names the program of --8xp, which is not given"};
    }
    if (!options.ProgramFile.empty()) {
        // Judges the name the program will really get, from either source. The message differs
        // because a name taken from the file name was never typed as such, and the person needs to
        // hear of --name.
        if (auto problem = ProgramNameProblem(ChosenProgramName(options))) {
            return Failure{ExportUsageError, options.NameGiven ? "--name: " + *problem
                                                               : Shown(options.ProgramFile) +
                                                                     ": no program name can be taken from "
                                                                     "the file name (" +
                                                                     *problem + "); give one with --name"};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> ParseOptions(int argc, const char* const* argv, Options& options, std::ostream& out,
                                std::ostream& err) {
    CLI::App app{"Writes Clipmill's palette and sprite texts, or a calculator program file, for a picture.",
                 ProgramName};
    DefineOptions(app, options);
    try {
        // CLI11 reports --help and --version as exceptions too. Both types derive from ParseError,
        // so their handlers have to stand before its handler, or asking for help would end as a
        // usage error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return Finish(out, err);
    } catch (const CLI::CallForVersion& version) {
        out << version.what() << "\n";
        return Finish(out, err);
    } catch (const CLI::ParseError& e) {
        // The parser's message can quote words from the command line, so it is escaped like any
        // other echoed text.
        err << ProgramName << ": " << Escaped(e.what()) << "\nRun " << ProgramName << " --help for the options.\n";
        return ExportUsageError;
    }
    // Has to run before CheckOptions, which reads the Given flags and RectangleOrder.
    RecordGiven(app, options);
    if (auto failure = CheckOptions(options)) {
        return Fail(err, *failure);
    }
    return std::nullopt;
}

std::string ChosenProgramName(const Options& options) {
    // Goes by whether --name was given, not by whether it is empty, so an empty --name is put to
    // CheckOptions instead of quietly giving way to the file name.
    return options.NameGiven ? options.Name : ProgramNameFromFileName(options.ProgramFile);
}

}  // namespace clipmill::cli
