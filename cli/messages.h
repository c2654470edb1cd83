#pragma once

// What clipmill-export tells a person: the names it shows for files, the escaping that keeps a terminal safe from
// the bytes it echoes, the wording of its failures with their exit codes, and how a run ends on standard error.

#include <iosfwd>
#include <string>
#include <string_view>

#include "cli/export_command.h"
#include "picture/census.h"
#include "platform/decode/decode.h"

namespace clipmill::cli {

inline constexpr const char* ProgramName = "clipmill-export";
// The file name that reads standard input, as PICTURE and as a --rects file.
inline constexpr const char* StandardInputName = "-";
inline constexpr const char* StandardInputShown = "standard input";

inline const std::string TooLargeForMemoryText = "a picture too large for the memory left";

// What went wrong, for standard error, with the exit code that goes with it, and a line on what to do about it.
struct Failure {
    int Code;
    std::string Message;
    std::string Hint = {};
};

// A file name as messages show it: "standard input" for "-", else cut as EchoedText cuts it.
std::string Shown(const std::string& path);

// Control characters, and bytes that are not UTF-8, written as \xNN, so that a message echoing a file's bytes or a
// file name cannot move the cursor, recolour or retitle the terminal that shows it.
std::string Escaped(std::string_view text);

// Why a decoder refused a picture, as the part of a message after "cannot be decoded: ".
std::string DecodeProblemText(DecodeError error);

// The exit code and message of a picture that gave no census.
Failure PictureFailure(const std::string& pictureName, const PictureError& error);

// The reason of a failed call from its errno; 0 means the path named no regular file.
std::string ErrnoText(int error);

// Writes the failure's message and hint, escaped, to `err`, and gives its exit code.
int Fail(std::ostream& err, const Failure& failure);

// Ends a run whose data went to `out`: written whole, or exit 7 with its message.
int Finish(std::ostream& out, std::ostream& err);

}  // namespace clipmill::cli
