#pragma once

// clipmill-export's entry, which its main and the tests call, and the exit codes it ends with.

#include <iosfwd>

namespace clipmill {

// clipmill-export's exit codes; each failure has its own so that scripts can tell them apart.
enum ExportExitCode : int {
    ExportSucceeded = 0,
    ExportUsageError = 2,             // options, rectangles or program name not accepted
    ExportUnreadable = 3,             // the picture or the rectangle list could not be read
    ExportUndecodable = 4,            // no decoder accepts the picture, or it is damaged
    ExportTooManyColours = 5,         // more than 36 colours
    ExportTooLargeForCalculator = 6,  // the program does not fit one calculator variable
    ExportCannotWrite = 7,            // the program file or standard output could not be written
};

// Runs clipmill-export on its command line (argv[0] is the program's name); PICTURE "-" is read from `in`. Data
// goes to `out` only, messages to `err` only.
int RunExport(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace clipmill
