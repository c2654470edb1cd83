#include "cli/input_sources.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <istream>
#include <string_view>
#include <variant>

#include "platform/decode/decode.h"

namespace clipmill::cli {

bool StreamBytes::Reserve(std::size_t capacity) {
    if (capacity <= Capacity_) {
        return true;
    }
    void* data = Data_ == nullptr ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                  : mremap(Data_, Capacity_, capacity, MREMAP_MAYMOVE);
    if (data == MAP_FAILED) {
        return false;
    }
    Data_ = static_cast<std::uint8_t*>(data);
    Capacity_ = capacity;
    return true;
}

void StreamBytes::Release() {
    if (Data_ != nullptr) {
        munmap(Data_, Capacity_);
    }
    Data_ = nullptr;
    Capacity_ = 0;
    Size = 0;
}

namespace {

// Every decoder claims or refuses its format from these first bytes (BMP, JPEG, PNG and TIFF by their signatures;
// TGA, which has none, by its header, the longest of them), so decoding them alone tells whether a stream can be a
// picture, with no second list of signatures to keep in step with the decoders.
constexpr std::size_t SignatureBytes = 18;

bool MayStartAPicture(std::span<const std::uint8_t> first) {
    const DecodeResult result = DecodePicture(first);
    const DecodeError* error = std::get_if<DecodeError>(&result);
    return error == nullptr || *error != DecodeError::NotRecognised;
}

// Standard input read to its end, refused as soon as its first bytes start no picture or it passes the file
// limit, so that an endless stream ends early or at about the limit's memory.
std::optional<Failure> ReadStandardInput(std::istream& in, StreamBytes& bytes) {
    constexpr std::size_t Limit = MaxPictureFileBytes;
    constexpr std::size_t FirstStep = 64 * 1024;
    constexpr std::size_t LargestStep = 64 * 1024 * 1024;
    bool checked = false;
    while (in) {
        if (bytes.Size == bytes.Capacity()) {
            if (bytes.Size > Limit) {
                return Failure{ExportUnreadable,
                               std::string(StandardInputShown) + ": larger than " + std::to_string(Limit) + " bytes"};
            }
            // One byte past the limit tells a larger stream.
            const std::size_t step = std::clamp(bytes.Capacity(), FirstStep, LargestStep);
            if (!bytes.Reserve(std::min(bytes.Capacity() + step, Limit + 1))) {
                return Failure{ExportUnreadable, std::string(StandardInputShown) + ": " + TooLargeForMemoryText};
            }
        }
        in.read(reinterpret_cast<char*>(bytes.Data() + bytes.Size),
                static_cast<std::streamsize>(bytes.Capacity() - bytes.Size));
        bytes.Size += static_cast<std::size_t>(in.gcount());
        if (!checked && bytes.Size >= SignatureBytes) {
            checked = true;
            if (!MayStartAPicture({bytes.Data(), SignatureBytes})) {
                return Failure{ExportUndecodable, std::string(StandardInputShown) + ": cannot be decoded: " +
                                                      DecodeProblemText(DecodeError::NotRecognised)};
            }
        }
    }
    if (in.bad()) {
        return Failure{ExportUnreadable, std::string(StandardInputShown) + ": cannot be read"};
    }
    return std::nullopt;
}

// Gives the next bytes of a rectangle list into the buffer: how many, 0 at its end, or what went wrong.
using ListRead = std::function<std::variant<std::size_t, std::string>(char*, std::size_t)>;

// Parses the lines as they are read, so that an endless source (a device, a pipe) ends at the size bound or at
// the first rectangle past the table's capacity.
std::optional<Failure> ReadRectangleList(const std::string& shown, const ListRead& read,
                                         std::vector<SavedRectangle>& rectangles) {
    std::string text;
    std::array<char, 64 * 1024> piece{};
    std::size_t parsed = 0;  // where the first line not parsed yet starts
    std::size_t lineNumber = 0;
    for (bool end = false; !end;) {
        auto given = read(piece.data(), piece.size());
        if (const auto* problem = std::get_if<std::string>(&given)) {
            return Failure{ExportUnreadable, shown + ": cannot be read: " + *problem};
        }
        const std::size_t count = std::get<std::size_t>(given);
        end = count == 0;
        if (text.size() + count > MaxRectangleListBytes) {
            return Failure{ExportUnreadable, shown + ": larger than " + std::to_string(MaxRectangleListBytes) +
                                                 " bytes, far more than a list of " +
                                                 std::to_string(SavedSpriteCapacity) + " rectangles needs"};
        }
        text.append(piece.data(), count);
        // Each whole line; at the end, the last one even without its line break.
        for (std::size_t stop = text.find('\n', parsed); stop != std::string::npos || (end && parsed < text.size());
             stop = text.find('\n', parsed)) {
            stop = std::min(stop, text.size());
            ++lineNumber;
            auto rectangle = ParseRectangleLine(std::string_view(text).substr(parsed, stop - parsed));
            parsed = stop + 1;
            if (const auto* problem = std::get_if<std::string>(&rectangle)) {
                return Failure{ExportUsageError, shown + ": line " + std::to_string(lineNumber) + ": " + *problem};
            }
            if (const auto& saved = std::get<std::optional<SavedRectangle>>(rectangle)) {
                rectangles.push_back(*saved);
                if (rectangles.size() > SavedSpriteCapacity) {
                    return Failure{ExportUsageError, shown + ": more than " + std::to_string(SavedSpriteCapacity) +
                                                         " rectangles; at most " + std::to_string(SavedSpriteCapacity) +
                                                         " can be saved"};
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<Failure> ReadPicture(const std::string& path, std::istream& in, PictureInput& picture) {
    if (path == StandardInputName) {
        picture.FromStream = true;
        return ReadStandardInput(in, picture.Stream);
    }
    errno = 0;
    auto bytes = ReadPictureFile(path);
    const int error = errno;
    if (const DecodeError* problem = std::get_if<DecodeError>(&bytes)) {
        const std::string reason = *problem == DecodeError::TooLarge
                                       ? "larger than " + std::to_string(MaxPictureFileBytes) + " bytes"
                                   : *problem == DecodeError::OutOfMemory ? TooLargeForMemoryText
                                                                          : "cannot be read: " + ErrnoText(error);
        return Failure{ExportUnreadable, Shown(path) + ": " + reason};
    }
    picture.File = std::move(std::get<FileBytes>(bytes));
    return std::nullopt;
}

std::optional<struct stat> PictureFileStatus(const std::string& path) {
    struct stat status {};
    const int result = path == StandardInputName ? fstat(STDIN_FILENO, &status) : stat(path.c_str(), &status);
    if (result != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return status;
}

std::optional<Failure> ReadRectangleFile(const std::string& path, std::istream& in,
                                         std::vector<SavedRectangle>& rectangles) {
    if (path == StandardInputName) {
        return ReadRectangleList(
            StandardInputShown,
            [&in](char* buffer, std::size_t size) -> std::variant<std::size_t, std::string> {
                in.read(buffer, static_cast<std::streamsize>(size));
                if (in.bad()) {
                    return std::string("a read failed");
                }
                return static_cast<std::size_t>(in.gcount());
            },
            rectangles);
    }
    // Blocking, so that a pipe (a shell's process substitution) is read like a file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return Failure{ExportUnreadable, Shown(path) + ": cannot be read: " + std::strerror(errno)};
    }
    auto failure = ReadRectangleList(
        Shown(path),
        [fd](char* buffer, std::size_t size) -> std::variant<std::size_t, std::string> {
            for (;;) {
                const ssize_t n = read(fd, buffer, size);
                if (n >= 0) {
                    return static_cast<std::size_t>(n);
                }
                if (errno != EINTR) {
                    return std::string(std::strerror(errno));
                }
            }
        },
        rectangles);
    close(fd);
    return failure;
}

}  // namespace clipmill::cli
