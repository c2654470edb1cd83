#pragma once

// Where clipmill-export's input comes from: the picture, read whole from its file or from standard input into
// memory that grows with it, standard input refused early when it starts no picture, and rectangle lists parsed as
// they stream in, so that no endless source is read past its bound.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/messages.h"
#include "platform/decode/picture_bytes.h"
#include "selection/rectangle_list.h"

namespace clipmill::cli {

// Bytes of a stream whose length is not known, in anonymous memory that grows in steps, in place or moved
// without a copy (mremap): reading up to the file limit takes about the limit, where a vector's growth holds the
// old and the new copy at once.
class StreamBytes {
public:
    StreamBytes() = default;
    StreamBytes(const StreamBytes&) = delete;
    StreamBytes& operator=(const StreamBytes&) = delete;
    ~StreamBytes() { Release(); }

    // Room for at least `capacity` bytes; false when the memory cannot be had.
    bool Reserve(std::size_t capacity);
    void Release();
    [[nodiscard]] std::uint8_t* Data() const { return Data_; }
    [[nodiscard]] std::size_t Capacity() const { return Capacity_; }

    std::size_t Size = 0;

private:
    std::uint8_t* Data_ = nullptr;
    std::size_t Capacity_ = 0;
};

// The picture's bytes: a file read whole, or standard input.
struct PictureInput {
    FileBytes File;
    StreamBytes Stream;
    bool FromStream = false;

    [[nodiscard]] std::span<const std::uint8_t> Bytes() const {
        return FromStream ? std::span<const std::uint8_t>(Stream.Data(), Stream.Size) : std::span(File);
    }
    void Release() {
        File = {};
        Stream.Release();
    }
};

// Reads the picture that `path` names ("-": `in`) into `picture`.
std::optional<Failure> ReadPicture(const std::string& path, std::istream& in, PictureInput& picture);

// The picture's file, to tell it from the files written; standard input only when it is a file.
std::optional<struct stat> PictureFileStatus(const std::string& path);

// A rectangle list of the table's 401 rectangles, with comments, fits many times over.
inline constexpr std::size_t MaxRectangleListBytes = std::size_t{1} << 20;

// Appends the rectangles of the list that `path` names ("-": `in`) to `rectangles`, one ParseRectangleLine a line;
// refused past MaxRectangleListBytes, or once `rectangles` holds more than SavedSpriteCapacity.
std::optional<Failure> ReadRectangleFile(const std::string& path, std::istream& in,
                                         std::vector<SavedRectangle>& rectangles);

}  // namespace clipmill::cli
