#pragma once

#include <string_view>

namespace clipmill {

enum class DecodeError {
    CannotRead,          // the file could not be opened or read, or the format's library could not be started
    NotRecognised,       // no decoder accepts the content
    Truncated,           // the data ends before the picture does
    UnsupportedVariant,  // a valid file in a variant that is not read (12-bit JPEG, ...)
    TooLarge,            // over the size limits, refused before allocating
    Corrupt,             // the content contradicts itself
    OutOfMemory,         // within the limits, but the memory to hold it could not be had
    Stopped,             // the row observer asked for no more rows
    Cancelled,           // the DecodeWatcher answered that the user cancelled the load
};

std::string_view DecodeErrorName(DecodeError error);

}  // namespace clipmill
