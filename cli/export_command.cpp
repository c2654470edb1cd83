#include "cli/export_command.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/found_sprites.h"
#include "export/export_texts.h"
#include "export/picture_file.h"
#include "export/program_file.h"
#include "export/symbol_grid.h"
#include "picture/census.h"
#include "platform/decode/decode.h"
#include "selection/rectangle_list.h"

#ifndef CLIPMILL_VERSION
#define CLIPMILL_VERSION "unknown"
#endif

namespace clipmill {

namespace {

constexpr const char* ProgramName = "clipmill-export";
constexpr const char* StandardInputName = "-";
constexpr const char* StandardInputShown = "standard input";

// A rectangle list of the table's 401 rectangles, with comments, fits many times over.
constexpr std::size_t MaxRectangleListBytes = std::size_t{1} << 20;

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

const std::string TooLargeForMemoryText = "a picture too large for the memory left";

// What went wrong, for standard error, with the exit code that goes with it, and a line on what to do about it.
struct Failure {
    int Code;
    std::string Message;
    std::string Hint = {};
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
    bool Auto = false;
    std::string Background;
    bool Unique = false;
    bool List = false;
    bool Reduce = false;
    std::string PictureFile;  // --write-picture
    // The rectangle options in the order they were given: which option, and its n-th value.
    std::vector<std::pair<const CLI::Option*, std::size_t>> RectangleOrder;
};

// A file name as messages show it.
std::string Shown(const std::string& path) { return path == StandardInputName ? StandardInputShown : EchoedText(path); }

// Control characters, and bytes that are not UTF-8, written as \xNN, so that a message echoing a file's bytes or a
// file name cannot move the cursor, recolour or retitle the terminal that shows it.
std::string Escaped(std::string_view text) {
    std::string shown;
    const auto escape = [&shown](unsigned char byte) {
        constexpr std::string_view Hex = "0123456789ABCDEF";
        shown += "\\x";
        shown += Hex[byte >> 4];
        shown += Hex[byte & 0xF];
    };
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F) {
                escape(byte);
            } else {
                shown += static_cast<char>(byte);
            }
            ++at;
            continue;
        }
        // A whole, shortest UTF-8 sequence of a character past the C1 controls is kept as it is.
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
        bool whole = length > 0 && byte <= 0xF4 && at + length <= text.size();
        std::uint32_t code = byte & (0x7F >> length);
        for (std::size_t i = 1; whole && i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            whole = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        constexpr std::array<std::uint32_t, 5> Least = {0, 0, 0xA0, 0x800, 0x10000};
        whole = whole && code >= Least[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (whole) {
            shown.append(text.substr(at, length));
            at += length;
        } else {
            escape(byte);
            ++at;
        }
    }
    return shown;
}

// A piece of the rectangle list: rectangles known before the picture is read, or a grid that needs its size.
struct RectangleSource {
    std::vector<SavedRectangle> Fixed;
    std::optional<TileGrid> Grid;
    bool Found = false;  // --auto: the sprites found on the picture, once it is read
};

std::string DecodeProblemText(DecodeError error) {
    switch (error) {
        case DecodeError::CannotRead:
            return "cannot be read";
        case DecodeError::NotRecognised:
            return "not a " + PictureFormatNames() + " picture";
        case DecodeError::Truncated:
            return "the data ends before the picture does";
        case DecodeError::UnsupportedVariant:
            return "a variant of its format that is not read";
        case DecodeError::TooLarge:
            return "larger than " + std::to_string(MaxPictureSide) + " pixels a side or " +
                   std::to_string(MaxPicturePixels) + " pixels";
        case DecodeError::Corrupt:
            return "the content contradicts itself";
        case DecodeError::OutOfMemory:  // never here: told as a picture too large for the memory left
        case DecodeError::Stopped:      // never here: this census counts to the end and stops no decode
        case DecodeError::Cancelled:    // never here: nothing watches this program's decodes
            break;
    }
    return std::string(DecodeErrorName(error));
}

// The exit code and message of a picture that gave no census.
Failure PictureFailure(const std::string& pictureName, const PictureError& error) {
    switch (error.Kind) {
        case PictureErrorKind::TooManyColours:
            return {ExportTooManyColours,
                    pictureName + ": " + std::to_string(error.ColourCount) + " colours; at most " +
                        std::to_string(ColourLimit) + " can be given symbols",
                    "give --reduce to reduce them to " + std::to_string(ColourLimit) + " of the calculator's colours"};
        case PictureErrorKind::Unreadable:
            return {ExportUnreadable, pictureName + ": cannot be read"};
        case PictureErrorKind::Undecodable:
        case PictureErrorKind::TooLarge:
        case PictureErrorKind::Cancelled:  // never here: nothing watches this program's decodes
            break;
    }
    // Memory that ran short inside a decoder is the same failure as memory that ran short anywhere else.
    if (error.Reason == DecodeError::OutOfMemory) {
        return {ExportUnreadable, pictureName + ": " + TooLargeForMemoryText};
    }
    const DecodeError reason = error.Reason.value_or(
        error.Kind == PictureErrorKind::TooLarge ? DecodeError::TooLarge : DecodeError::NotRecognised);
    return {ExportUndecodable, pictureName + ": cannot be decoded: " + DecodeProblemText(reason)};
}

std::string ErrnoText(int error) { return error != 0 ? std::strerror(error) : "not a regular file"; }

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
    bool Reserve(std::size_t capacity) {
        if (capacity <= Capacity_) {
            return true;
        }
        void* data = Data_ == nullptr
                         ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                         : mremap(Data_, Capacity_, capacity, MREMAP_MAYMOVE);
        if (data == MAP_FAILED) {
            return false;
        }
        Data_ = static_cast<std::uint8_t*>(data);
        Capacity_ = capacity;
        return true;
    }
    void Release() {
        if (Data_ != nullptr) {
            munmap(Data_, Capacity_);
        }
        Data_ = nullptr;
        Capacity_ = 0;
        Size = 0;
    }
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

// Gives the next bytes of a rectangle list into the buffer: how many, 0 at its end, or what went wrong.
using ListRead = std::function<std::variant<std::size_t, std::string>(char*, std::size_t)>;

// Parses the lines as they are read, so that an endless source (a device, a pipe) ends at the size bound or at
// the first rectangle past the table's capacity.
std::optional<Failure> ReadRectangleList(const std::string& shown, const ListRead& read, RectangleSource& source) {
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
                source.Fixed.push_back(*saved);
                if (source.Fixed.size() > SavedSpriteCapacity) {
                    return Failure{ExportUsageError, shown + ": more than " + std::to_string(SavedSpriteCapacity) +
                                                         " rectangles; at most " + std::to_string(SavedSpriteCapacity) +
                                                         " can be saved"};
                }
            }
        }
    }
    return std::nullopt;
}

std::optional<Failure> ReadRectangleFile(const std::string& path, std::istream& in, RectangleSource& source) {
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
            source);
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
        source);
    close(fd);
    return failure;
}

// The rectangle options read in the order given, grids left for when the picture's size is known.
std::variant<std::vector<RectangleSource>, Failure> RectangleSources(const Options& options, const CLI::App& app,
                                                                     std::istream& in) {
    const CLI::Option* rect = app.get_option("--rect");
    const CLI::Option* rects = app.get_option("--rects");
    const CLI::Option* found = app.get_option("--auto");
    std::vector<RectangleSource> sources;
    for (const auto& [option, n] : options.RectangleOrder) {
        RectangleSource source;
        if (option == rect) {
            auto parsed = ParseRectangle(options.Rects[n]);
            if (auto* problem = std::get_if<std::string>(&parsed)) {
                return Failure{ExportUsageError, *problem};
            }
            source.Fixed.push_back(std::get<SavedRectangle>(parsed));
        } else if (option == found) {
            source.Found = true;
        } else if (option == rects) {
            if (auto failure = ReadRectangleFile(options.RectFiles[n], in, source)) {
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

// A grid keeps the tiles whose origin lies within the selection's limits, as the window program could save
// them: it cuts the picture as if it ended one tile past the last origin allowed.
std::int32_t GridReach(std::int32_t pictureSide, std::int32_t maxOrigin, std::int32_t tileSide) {
    return std::min(pictureSide, maxOrigin + tileSide);
}

// The pixels the rectangles can read, known before the picture's size.
PixelWindow PixelsRead(const std::vector<RectangleSource>& sources) {
    PixelWindow window;
    for (const RectangleSource& source : sources) {
        if (source.Found) {
            return {0, 0, PixelWindow::Unbounded, PixelWindow::Unbounded};  // the regions need every pixel
        }
        if (const auto& grid = source.Grid) {
            window = window.Joined(
                {grid->X, grid->Y, std::int64_t{MaxSelX} + grid->TileWidth, std::int64_t{MaxSelY} + grid->TileHeight});
        }
        for (const SavedRectangle& r : source.Fixed) {
            window = window.Joined({r.X, r.Y, std::int64_t{r.X} + r.Width, std::int64_t{r.Y} + r.Height});
        }
    }
    return window;
}

std::variant<std::vector<SavedRectangle>, Failure> Rectangles(const std::vector<RectangleSource>& sources,
                                                              const PictureSymbols& picture, bool unique) {
    const auto width = [&picture](const TileGrid& grid) { return GridReach(picture.Width(), MaxSelX, grid.TileWidth); };
    const auto height = [&picture](const TileGrid& grid) {
        return GridReach(picture.Height(), MaxSelY, grid.TileHeight);
    };
    std::int64_t asked = 0;
    for (const RectangleSource& source : sources) {
        asked += source.Grid ? TileCount(*source.Grid, width(*source.Grid), height(*source.Grid))
                             : static_cast<std::int64_t>(source.Fixed.size());
    }
    // The limit holds for the rectangles saved, which --unique counts once it has left the repeats out; a grid
    // cuts at most one tile a pixel of the limits' reach.
    if (asked > SavedSpriteCapacity && !unique) {
        return Failure{ExportUsageError, std::to_string(asked) + " rectangles asked for; at most " +
                                             std::to_string(SavedSpriteCapacity) + " can be saved"};
    }
    std::vector<SavedRectangle> all;
    for (const RectangleSource& source : sources) {
        const std::vector<SavedRectangle> part =
            source.Grid ? Tiles(*source.Grid, width(*source.Grid), height(*source.Grid)) : source.Fixed;
        all.insert(all.end(), part.begin(), part.end());
    }
    if (unique) {
        all = WithoutRepeats(all, picture);
        if (all.size() > SavedSpriteCapacity) {
            return Failure{ExportUsageError, std::to_string(all.size()) + " different rectangles asked for; at most " +
                                                 std::to_string(SavedSpriteCapacity) + " can be saved"};
        }
    }
    return all;
}

// The sprites --auto finds, given to each of its places among the rectangle options; the regions left out are named
// on standard error. Finding none that can be saved is a usage error: the options ask for what the picture lacks.
std::optional<Failure> FillFoundSprites(std::vector<RectangleSource>& sources, const SymbolGrid& picture,
                                        const std::vector<ColourValue>& colours, const Options& options,
                                        std::ostream& err) {
    if (std::none_of(sources.begin(), sources.end(), [](const RectangleSource& s) { return s.Found; })) {
        return std::nullopt;
    }
    const std::optional<ColourValue> background =
        options.Background.empty() ? std::nullopt : ParseHexColour(options.Background);
    const FoundSprites found = FindSprites(picture, colours, background);
    const std::string pictureName = Shown(options.Picture);
    // Written in large pieces: standard error is unbuffered, and a sheet of noise leaves out millions of regions.
    const std::string start = std::string(ProgramName) + ": " + Escaped(pictureName) + ": region ";
    std::string lines;
    for (const PixelRect& region : found.LeftOut) {
        lines += start + std::to_string(region.Width) + "x" + std::to_string(region.Height) + " at " +
                 std::to_string(region.X) + "," + std::to_string(region.Y) + " left out: " + LeftOutReason(region) +
                 "\n";
        if (lines.size() > 64 * 1024) {
            err << lines;
            lines.clear();
        }
    }
    err << lines;
    if (found.Kept.empty()) {
        return Failure{ExportUsageError,
                       pictureName + ": --auto found no region that can be saved (" +
                           std::to_string(found.LeftOut.size()) + " left out)",
                       found.LeftOut.empty() ? "the picture holds nothing but its background" : ""};
    }
    for (RectangleSource& source : sources) {
        if (source.Found) {
            source.Fixed = found.Kept;
        }
    }
    return std::nullopt;
}

// The rectangles as --rects reads them back.
std::string RectangleListText(const std::string& pictureName, const std::vector<SavedRectangle>& rectangles) {
    // The name escaped, so that a line break in it cannot end the comment.
    std::string text = "# " + std::to_string(rectangles.size()) +
                       (rectangles.size() == 1 ? " rectangle" : " rectangles") + " of " + Escaped(pictureName) + "\n";
    for (const SavedRectangle& r : rectangles) {
        text += std::to_string(r.X) + "," + std::to_string(r.Y) + "," + std::to_string(r.Width) + "," +
                std::to_string(r.Height) + "\n";
    }
    return text;
}

// Where the program file goes: the file a path names through its symbolic links, and that file's kind and
// permissions when it exists.
struct WriteTarget {
    std::string Path;
    std::optional<struct stat> Existing;
};

std::string FileKindText(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a named pipe (FIFO)";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

// The write replaces a file by renaming another over it: refused for anything but a regular file, which a rename
// would turn into one, and for the picture itself. A symbolic link is followed, so that the file it points to is
// replaced and the link kept, as an editor does.
std::variant<WriteTarget, Failure> CheckWriteTarget(const std::string& path,
                                                    const std::optional<struct stat>& picture) {
    namespace fs = std::filesystem;
    const std::string cannot = Shown(path) + ": cannot be written: ";
    constexpr int MaxLinks = 40;  // as the kernel follows them
    fs::path target = path;
    for (int links = 0;; ++links) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(target, error))) {
            break;  // a missing file is created; a path that cannot be looked at fails at the write, with its reason
        }
        if (links == MaxLinks) {
            return Failure{ExportCannotWrite, cannot + std::strerror(ELOOP)};
        }
        const fs::path next = fs::read_symlink(target, error);
        if (error) {
            return Failure{ExportCannotWrite, cannot + error.message()};
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    WriteTarget write{target.string(), std::nullopt};
    struct stat existing {};
    if (stat(write.Path.c_str(), &existing) != 0) {
        return write;
    }
    if (!S_ISREG(existing.st_mode)) {
        return Failure{ExportCannotWrite, cannot + "it is " + FileKindText(existing.st_mode) +
                                              ", not a regular file; it is left as it is"};
    }
    if (picture && picture->st_dev == existing.st_dev && picture->st_ino == existing.st_ino) {
        return Failure{ExportCannotWrite, cannot + "it is the picture being read; it is left as it is"};
    }
    if (access(write.Path.c_str(), W_OK) != 0) {
        return Failure{ExportCannotWrite, cannot + std::strerror(errno)};
    }
    write.Existing = existing;
    return write;
}

// The temporary file being written, which a signal that ends the program removes first; set and cleared only
// while those signals are blocked.
const char* volatile PendingTemporary = nullptr;

extern "C" void RemoveTemporaryAndEnd(int signal) {
    if (const char* temporary = PendingTemporary) {
        unlink(temporary);
    }
    // The handler was reset to the default action on entry: raised again once it returns, the signal ends the
    // program with its usual status.
    raise(signal);
}

// While it lives, SIGTERM, SIGINT and SIGHUP remove the temporary file before they end the program; those
// the program ignores stay ignored.
class TemporaryFileGuard {
public:
    TemporaryFileGuard() {
        sigemptyset(&Signals_);
        for (const int signal : EndingSignals) {
            sigaddset(&Signals_, signal);
        }
        Block();
        struct sigaction action {};
        action.sa_handler = RemoveTemporaryAndEnd;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < EndingSignals.size(); ++i) {
            sigaction(EndingSignals[i], nullptr, &Old_[i]);
            if (Old_[i].sa_handler != SIG_IGN) {
                sigaction(EndingSignals[i], &action, nullptr);
            }
        }
        Unblock();
    }
    TemporaryFileGuard(const TemporaryFileGuard&) = delete;
    TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;
    ~TemporaryFileGuard() {
        Block();
        PendingTemporary = nullptr;
        for (std::size_t i = 0; i < EndingSignals.size(); ++i) {
            sigaction(EndingSignals[i], &Old_[i], nullptr);
        }
        Unblock();  // a signal that came meanwhile now meets its old action
    }
    void Block() { pthread_sigmask(SIG_BLOCK, &Signals_, &Mask_); }
    void Unblock() { pthread_sigmask(SIG_SETMASK, &Mask_, nullptr); }

private:
    static constexpr std::array<int, 3> EndingSignals = {SIGTERM, SIGINT, SIGHUP};
    sigset_t Signals_{};
    sigset_t Mask_{};  // the mask before Block
    std::array<struct sigaction, EndingSignals.size()> Old_{};
};

// Writes a sibling temporary file and renames it over the target, so that the target is either untouched or
// whole; the new file keeps the permissions (and, where it can, the owner) of the one it replaces.
std::optional<std::string> WriteWholeFile(const WriteTarget& target, const std::vector<std::uint8_t>& bytes) {
    TemporaryFileGuard guard;
    std::string temporary = target.Path + ".XXXXXX";
    guard.Block();
    const int fd = mkstemp(temporary.data());
    const int openError = errno;
    if (fd >= 0) {
        PendingTemporary = temporary.c_str();
    }
    guard.Unblock();
    if (fd < 0) {
        return std::strerror(openError);
    }
    bool ok = true;
    if (target.Existing) {
        if (fchown(fd, target.Existing->st_uid, target.Existing->st_gid) != 0) {
            errno = 0;  // only root gives a file away; the permissions still hold
        }
        ok = fchmod(fd, target.Existing->st_mode & 07777) == 0;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        ok = fchmod(fd, 0666 & ~mask) == 0;
    }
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
    guard.Block();
    if (ok && std::rename(temporary.c_str(), target.Path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(temporary.c_str());
    }
    PendingTemporary = nullptr;
    guard.Unblock();
    if (!ok) {
        return error != 0 ? std::strerror(error) : "short write";
    }
    return std::nullopt;
}

void DefineOptions(CLI::App& app, Options& options) {
    app.add_option("PICTURE", options.Picture, PictureFormatNames() + " picture; - reads standard input")->required();
    app.add_flag("--palette", options.Palette,
                 "write the palette export: the palette line and the line that runs PALETTE");
    app.add_flag("--sprites", options.Sprites, "write the sprite export of the rectangles");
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
    if (app.count("--8xp") > 0 && options.ProgramFile.empty()) {
        return Failure{ExportUsageError, "--8xp: the file name is empty"};
    }
    const bool anyRectangles = !options.RectangleOrder.empty();
    if (anyRectangles && !options.Sprites && options.ProgramFile.empty() && !options.List) {
        return Failure{ExportUsageError, "rectangles are given but neither --sprites, --8xp nor --list uses them"};
    }
    if (options.List && (options.Palette || options.Sprites)) {
        return Failure{ExportUsageError,
                       "--list writes the rectangle list to standard output, where --palette and --sprites write "
                       "too; use --8xp for the texts, or run twice"};
    }
    if (app.count("--background") > 0) {
        if (!options.Auto) {
            return Failure{ExportUsageError, "--background names the background of --auto, which is not given"};
        }
        if (!ParseHexColour(options.Background)) {
            return Failure{ExportUsageError,
                           "--background \"" + EchoedText(options.Background) + "\": expected #RRGGBB, as #00A000"};
        }
    }
    const auto fromInput = std::count(options.RectFiles.begin(), options.RectFiles.end(), StandardInputName) +
                           (options.Picture == StandardInputName ? 1 : 0);
    if (fromInput > 1) {
        return Failure{ExportUsageError, "standard input (-) is given more than once; it can be read only once"};
    }
    if (app.count("--write-picture") > 0 && options.PictureFile.empty()) {
        return Failure{ExportUsageError, "--write-picture: the file name is empty"};
    }
    if (!options.PictureFile.empty() && options.PictureFile == options.ProgramFile) {
        return Failure{ExportUsageError, "--write-picture and --8xp name the same file"};
    }
    if (app.count("--name") > 0 && options.ProgramFile.empty()) {
        return Failure{ExportUsageError, "--name names the program of --8xp, which is not given"};
    }
    if (!options.ProgramFile.empty()) {
        if (auto problem = ProgramNameProblem(ChosenProgramName(options, app))) {
            return Failure{ExportUsageError, app.count("--name") > 0 ? "--name: " + *problem
                                                                     : Shown(options.ProgramFile) +
                                                                           ": no program name can be taken from "
                                                                           "the file name (" +
                                                                           *problem + "); give one with --name"};
        }
    }
    return std::nullopt;
}

// The picture's file, to tell it from the program file; standard input only when it is a file.
std::optional<struct stat> PictureFileStatus(const std::string& path) {
    struct stat status {};
    const int result = path == StandardInputName ? fstat(STDIN_FILENO, &status) : stat(path.c_str(), &status);
    if (result != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return status;
}

int Fail(std::ostream& err, const Failure& failure) {
    err << ProgramName << ": " << Escaped(failure.Message) << "\n";
    if (!failure.Hint.empty()) {
        err << ProgramName << ": " << Escaped(failure.Hint) << "\n";
    }
    return failure.Code;
}

// Ends a run whose data went to `out`: written whole, or exit 7.
int Finish(std::ostream& out, std::ostream& err) {
    out.flush();
    if (!out) {
        return Fail(err, {ExportCannotWrite, "standard output cannot be written"});
    }
    return ExportSucceeded;
}

int Run(CLI::App& app, Options& options, std::istream& in, std::ostream& out, std::ostream& err) {
    std::map<const CLI::Option*, std::size_t> seen;
    for (const CLI::Option* option : app.parse_order()) {
        const std::string name = option->get_name();
        if (name == "--rect" || name == "--rects" || name == "--grid" || name == "--auto") {
            options.RectangleOrder.emplace_back(option, seen[option]++);
        }
    }
    if (auto failure = CheckOptions(options, app)) {
        return Fail(err, *failure);
    }
    // Before any work, so that a refused target costs nothing.
    std::optional<WriteTarget> target;
    if (!options.ProgramFile.empty()) {
        auto checked = CheckWriteTarget(options.ProgramFile, PictureFileStatus(options.Picture));
        if (auto* failure = std::get_if<Failure>(&checked)) {
            return Fail(err, *failure);
        }
        target = std::get<WriteTarget>(std::move(checked));
    }
    std::optional<WriteTarget> pictureTarget;
    if (!options.PictureFile.empty()) {
        auto checked = CheckWriteTarget(options.PictureFile, PictureFileStatus(options.Picture));
        if (auto* failure = std::get_if<Failure>(&checked)) {
            return Fail(err, *failure);
        }
        pictureTarget = std::get<WriteTarget>(std::move(checked));
    }
    auto sources = RectangleSources(options, app, in);
    if (auto* failure = std::get_if<Failure>(&sources)) {
        return Fail(err, *failure);
    }

    PictureInput input;
    if (auto failure = ReadPicture(options.Picture, in, input)) {
        return Fail(err, *failure);
    }
    const std::string pictureName = Shown(options.Picture);
    // The picture is not kept: the grid keeps the census place of each pixel the rectangles can read, a byte
    // each, from the rows as they are decoded, and the decoder lets each row go once it is counted.
    FreshTables tables;
    SymbolGrid picture(tables.Colours, PixelsRead(std::get<std::vector<RectangleSource>>(sources)));
    // The reduction and the picture file need the whole picture, which the reduction's census keeps.
    const bool whole = options.Reduce || pictureTarget;
    ColourCensus analysis = DecodeAndCount(input.Bytes(), tables.Colours, tables.Palette,
                                           whole ? CensusEnd::Reduce : CensusEnd::WholePicture, &picture);
    input.Release();  // the file's bytes are not needed past the decoder
    if (auto* census = std::get_if<CensusResult>(&analysis);
        census != nullptr && census->Reduction && !options.Reduce) {
        analysis = PictureError{PictureErrorKind::TooManyColours, std::nullopt,
                                static_cast<std::int32_t>(census->Reduction->ColoursBefore)};
    }
    if (const auto* problem = std::get_if<PictureError>(&analysis)) {
        return Fail(err, PictureFailure(pictureName, *problem));
    }
    const CensusResult& census = std::get<CensusResult>(analysis);
    picture.GiveSymbols(census.Colours);
    if (const auto& reduced = census.Reduction) {
        err << ProgramName << ": reduced " << reduced->ColoursBefore << " colours to " << reduced->ColoursAfter
            << " calculator colours, mean distance " << MeanDistanceText(*reduced) << "\n";
    }

    auto& rectangleSources = std::get<std::vector<RectangleSource>>(sources);
    if (auto failure = FillFoundSprites(rectangleSources, picture, tables.Colours.ColourList, options, err)) {
        return Fail(err, *failure);
    }
    auto rectangles = Rectangles(rectangleSources, picture, options.Unique);
    if (auto* failure = std::get_if<Failure>(&rectangles)) {
        return Fail(err, *failure);
    }
    const SelectionState selection = SelectionWithSaved(std::get<std::vector<SavedRectangle>>(rectangles));
    ExportState paletteExport{PaletteLineText(tables.Palette.PaletteIndexList)};
    AppendPaletteProgramLine(paletteExport);  // as one press of the palette export after the load
    const std::string spriteExport =
        options.Sprites ? SpriteExportText(selection, tables.Colours, picture) : std::string();
    // The program's text is the palette export followed by the sprite export, written straight after it when
    // standard output does not need the sprite export on its own.
    std::string programText;
    if (target) {
        programText = paletteExport.PaletteText;
        if (options.Sprites) {
            programText += spriteExport;
        } else {
            AppendSpriteExportText(programText, selection, tables.Colours, picture);
        }
    }

    if (target) {
        const std::string shownFile = Shown(options.ProgramFile);
        auto tokens = TokenizeProgramText(programText);
        programText = std::string();  // the file is then built in the memory the text leaves
        if (const auto* untokenizable = std::get_if<UntokenizableText>(&tokens)) {
            return Fail(err, {ExportCannotWrite, shownFile + ": the text has no calculator token at byte " +
                                                     std::to_string(untokenizable->Offset)});
        }
        const auto& body = std::get<std::vector<std::uint8_t>>(tokens);
        if (body.size() > MaxProgramBodyBytes) {
            return Fail(
                err, {ExportTooLargeForCalculator, shownFile + ": the program would be " + std::to_string(body.size()) +
                                                       " bytes; one calculator variable holds at most " +
                                                       std::to_string(MaxProgramBodyBytes) + "; nothing written"});
        }
        const std::vector<std::uint8_t> file = ProgramFileBytes(ChosenProgramName(options, app), body);
        if (auto problem = WriteWholeFile(*target, file)) {
            return Fail(err, {ExportCannotWrite, shownFile + ": cannot be written: " + *problem});
        }
    }
    if (pictureTarget) {
        if (auto problem = WriteWholeFile(*pictureTarget, PictureFileBytes(*census.ThePicture))) {
            return Fail(err, {ExportCannotWrite, Shown(options.PictureFile) + ": cannot be written: " + *problem});
        }
    }

    if (options.Palette) {
        out << paletteExport.PaletteText;
    }
    if (options.Sprites) {
        out << spriteExport;
    }
    if (options.List) {
        out << RectangleListText(pictureName, std::get<std::vector<SavedRectangle>>(rectangles));
    }
    if (!options.Palette && !options.Sprites && !target && !options.List) {
        out << PaletteLineText(tables.Palette.PaletteIndexList);
    }
    return Finish(out, err);
}

}  // namespace

int RunExport(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err) {
    CLI::App app{"Writes Clipmill's palette and sprite texts, or a calculator program file, for a picture.",
                 ProgramName};
    Options options;
    try {
        DefineOptions(app, options);
        try {
            app.parse(argc, argv);
        } catch (const CLI::CallForHelp&) {
            out << app.help();
            return Finish(out, err);
        } catch (const CLI::CallForVersion& version) {
            out << version.what() << "\n";
            return Finish(out, err);
        } catch (const CLI::ParseError& e) {
            err << ProgramName << ": " << Escaped(e.what()) << "\nRun " << ProgramName << " --help for the options.\n";
            return ExportUsageError;
        }
        return Run(app, options, in, out, err);
    } catch (const std::bad_alloc&) {
        // Whatever ran short (the tables, the picture's bytes, the texts), the picture was more than this memory
        // could take.
        const std::string name = options.Picture.empty() ? "the picture" : Shown(options.Picture);
        return Fail(err, {ExportUnreadable, name + ": " + TooLargeForMemoryText});
    }
}

}  // namespace clipmill
