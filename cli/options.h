#pragma once

// clipmill-export's command line: the options it takes (their CLI11 set-up, the --help text, --version), what they
// asked for, and the checks that refuse a combination before any work is done.

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace clipmill::cli {

// The options that give rectangles, which keep their order on the command line among one another.
enum class RectangleOption { Rect, Rects, Grid, Auto };

struct Options {
    std::string Picture;
    bool Palette = false;
    bool Sprites = false;
    std::string ProgramFile;  // --8xp
    std::string Name;
    std::vector<std::string> Rects;
    std::vector<std::string> RectFiles;  // --rects
    std::vector<std::string> Grids;
    bool Auto = false;
    std::string Background;
    bool Unique = false;
    bool List = false;
    bool Reduce = false;
    std::string PictureFile;  // --write-picture
    // The rectangle options in the order they were given: which option, and its n-th value.
    std::vector<std::pair<RectangleOption, std::size_t>> RectangleOrder;
    // Options given, even with an empty value.
    bool ProgramFileGiven = false;
    bool NameGiven = false;
    bool BackgroundGiven = false;
    bool PictureFileGiven = false;
};

// Reads the command line (argv[0] is the program's name) into `options`. Gives the exit code when the command line
// is answered here (--help and --version, written to `out`) or refused (the message on `err`); nothing when the
// options ask for a run.
std::optional<int> ParseOptions(int argc, const char* const* argv, Options& options, std::ostream& out,
                                std::ostream& err);

// The calculator program's name: --name's, or the one the --8xp file name gives.
std::string ChosenProgramName(const Options& options);

}  // namespace clipmill::cli
