#pragma once

// How clipmill-export writes a file (the program file of --8xp, the picture of --write-picture): the target is
// checked before any work, then replaced whole or left untouched, by a temporary file renamed over it, which a
// signal that ends the program removes first.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/messages.h"

namespace clipmill::cli {

// Where a file goes: the file a path names through its symbolic links, and that file's kind and permissions when
// it exists.
struct WriteTarget {
    std::string Path;
    std::optional<struct stat> Existing;
};

// The write replaces a file by renaming another over it: refused for anything but a regular file, which a rename
// would turn into one, and for the picture itself (`picture`, its status when it is a file). A symbolic link is
// followed, so that the file it points to is replaced and the link kept, as an editor does.
std::variant<WriteTarget, Failure> CheckWriteTarget(const std::string& path, const std::optional<struct stat>& picture);

// Writes a sibling temporary file and renames it over the target, so that the target is either untouched or
// whole; the new file keeps the permissions (and, where it can, the owner) of the one it replaces. Gives the
// reason when it fails.
std::optional<std::string> WriteWholeFile(const WriteTarget& target, const std::vector<std::uint8_t>& bytes);

}  // namespace clipmill::cli
