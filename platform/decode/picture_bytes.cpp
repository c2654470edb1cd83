#include "platform/decode/picture_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <utility>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
// Its poisoning macros do nothing unless AddressSanitizer is on.
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace clipmill {

namespace {

// Closes the descriptor however the read ends.
class FileDescriptor {
public:
    FileDescriptor() = default;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (Fd_ >= 0) {
            close(Fd_);
        }
    }
    void Reset(int fd) {
        if (Fd_ >= 0) {
            close(Fd_);
        }
        Fd_ = fd;
    }
    [[nodiscard]] int Get() const { return Fd_; }
    // Hands the descriptor on to a new owner.
    int Release() { return std::exchange(Fd_, -1); }

private:
    int Fd_ = -1;
};

// Reads `count` bytes into `out` from `offset`, or from where the file stands for NoOffset; the count read,
// short only at the end of the file, or -1. The one read loop of the decoders: a signal that interrupts a read
// is no reason to refuse a picture.
constexpr std::int64_t NoOffset = -1;
std::int64_t ReadFully(int fd, std::uint8_t* out, std::size_t count, std::int64_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = offset == NoOffset ? read(fd, out + done, count - done)
                                               : pread(fd, out + done, count - done,
                                                       static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

// How much room to try next when the file turned out longer than it said: double, but never past one byte
// over the limit, which is enough to tell that the limit is exceeded.
std::size_t NextCapacity(std::size_t current) {
    constexpr auto Ceiling = static_cast<std::size_t>(MaxPictureFileBytes) + 1;
    constexpr std::size_t SmallestStep = 64 * 1024;
    return std::min(Ceiling, std::max(current * 2, current + SmallestStep));
}

// Opens a regular file for reading, refusing what is not one (CannotRead) without blocking, and a file that says
// it is over MaxPictureFileBytes (TooLarge); `size` is what the file says.
std::optional<DecodeError> OpenRegularFile(const std::string& path, FileDescriptor& file, std::int64_t& size) {
    // Opening a FIFO or a device can block forever or act on the device: look before opening. The look is
    // only a courtesy; the verdict is given on the opened file below, which nothing can swap afterwards.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return DecodeError::CannotRead;
    }
    // Non-blocking, so that a FIFO swapped in after the look still cannot stall the open.
    file.Reset(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0 || fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return DecodeError::CannotRead;
    }
    const int flags = fcntl(file.Get(), F_GETFL);
    if (flags < 0 || fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return DecodeError::CannotRead;
    }
    if (info.st_size > MaxPictureFileBytes) {
        return DecodeError::TooLarge;
    }
    size = info.st_size;
    return std::nullopt;
}

// Reads an opened file to its end, never past the limit.
std::variant<FileBytes, DecodeError> ReadWhole(int fd, std::int64_t size) {
    try {
        // The size is only what the file said a moment ago: it may grow or shrink while it is read, and some
        // (those of /proc) say 0 and still hold bytes. Read to the end, never past the limit; the one spare
        // byte tells a file that kept its size from one that grew without a second read into fresh room.
        FileBytes bytes(static_cast<std::size_t>(size) + 1);
        std::size_t length = 0;
        for (;;) {
            const std::int64_t got = ReadFully(fd, bytes.data() + length, bytes.size() - length, NoOffset);
            if (got < 0) {
                return DecodeError::CannotRead;
            }
            length += static_cast<std::size_t>(got);
            if (length < bytes.size()) {
                break;
            }
            if (length > static_cast<std::size_t>(MaxPictureFileBytes)) {
                return DecodeError::TooLarge;
            }
            bytes.resize(NextCapacity(bytes.size()));
        }
        bytes.resize(length);
        return bytes;
    } catch (const std::bad_alloc&) {
        return DecodeError::OutOfMemory;
    }
}

}  // namespace

std::variant<FileBytes, DecodeError> ReadPictureFile(const std::string& path) {
    FileDescriptor file;
    std::int64_t size = 0;
    if (auto error = OpenRegularFile(path, file, size)) {
        return *error;
    }
    return ReadWhole(file.Get(), size);
}

PictureBytes::PictureBytes(std::span<const std::uint8_t> bytes) : Data_(bytes.data()), Size_(bytes.size()) {}

PictureBytes::PictureBytes(int fd, std::size_t size, std::size_t pieceBytes)
    : Size_(size), Whole_(false), Owned_(size), Fd_(fd), PieceBytes_(pieceBytes) {
    Data_ = Owned_.data();
    const std::size_t pieces = (size + pieceBytes - 1) / pieceBytes;
    PieceRead_.assign(pieces, false);
    PiecesLeft_ = pieces;
    // Under AddressSanitizer a decoder that reads a byte it did not ensure is stopped on the spot.
    ASAN_POISON_MEMORY_REGION(Owned_.data(), Owned_.size());
}

PictureBytes::~PictureBytes() {
    ASAN_UNPOISON_MEMORY_REGION(Owned_.data(), Owned_.size());
    if (Fd_ >= 0) {
        close(Fd_);
    }
}

std::variant<std::unique_ptr<PictureBytes>, DecodeError> PictureBytes::OpenFile(const std::string& path,
                                                                                std::size_t pieceBytes) {
    // Whole granules of AddressSanitizer's shadow, so that exactly the unread bytes are poisoned.
    constexpr std::size_t Granule = 8;
    pieceBytes = std::max(Granule, (pieceBytes + Granule - 1) / Granule * Granule);
    FileDescriptor file;
    std::int64_t size = 0;
    if (auto error = OpenRegularFile(path, file, size)) {
        return *error;
    }
    try {
        if (size == 0) {
            // Nothing says how far to read: read to the end now, which also tells an empty file from one of /proc.
            auto whole = ReadWhole(file.Get(), size);
            if (const DecodeError* error = std::get_if<DecodeError>(&whole)) {
                return *error;
            }
            auto bytes = std::unique_ptr<PictureBytes>(new PictureBytes(std::span<const std::uint8_t>()));
            bytes->Owned_ = std::move(std::get<FileBytes>(whole));
            bytes->Data_ = bytes->Owned_.data();
            bytes->Size_ = bytes->Owned_.size();
            return bytes;
        }
        auto bytes =
            std::unique_ptr<PictureBytes>(new PictureBytes(file.Get(), static_cast<std::size_t>(size), pieceBytes));
        file.Release();  // only now that nothing can throw: the new owner closes it
        return bytes;
    } catch (const std::bad_alloc&) {
        return DecodeError::OutOfMemory;
    }
}

bool PictureBytes::EnsureFromFile(std::size_t from, std::size_t to) {
    if (to > Size_) {
        return false;
    }
    const std::size_t last = (to - 1) / PieceBytes_;
    for (std::size_t piece = from / PieceBytes_; piece <= last;) {
        if (PieceRead_[piece]) {
            ++piece;
            continue;
        }
        // Pieces missing side by side are read in one call.
        std::size_t end = piece + 1;
        while (end <= last && !PieceRead_[end]) {
            ++end;
        }
        if (!ReadPieces(piece, end)) {
            return false;
        }
        piece = end;
    }
    return true;
}

bool PictureBytes::ReadPieces(std::size_t first, std::size_t end) {
    if (Ended_) {
        return false;
    }
    const std::size_t begin = first * PieceBytes_;
    const std::size_t stop = std::min(end * PieceBytes_, Size_);
    std::uint8_t* at = Owned_.data() + begin;
    ASAN_UNPOISON_MEMORY_REGION(at, stop - begin);
    const std::int64_t got = ReadFully(Fd_, at, stop - begin, static_cast<std::int64_t>(begin));
    ReadFailed_ = got < 0;
    const std::size_t done = got < 0 ? 0 : static_cast<std::size_t>(got);
    BytesRead_ += done;
    if (begin + done < stop) {
        // Shortened since it was opened, or unreadable: what it still gives may not belong with what was read.
        Ended_ = true;
        ASAN_POISON_MEMORY_REGION(at, stop - begin);
        return false;
    }
    for (std::size_t piece = first; piece < end; ++piece) {
        PieceRead_[piece] = true;
    }
    PiecesLeft_ -= end - first;
    Whole_ = PiecesLeft_ == 0;
    return true;
}

}  // namespace clipmill
