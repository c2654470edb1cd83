#include "platform/decode/decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

#include "platform/decode/decode_internal.h"

namespace clipmill {

std::string_view DecodeErrorName(DecodeError error) {
    switch (error) {
        case DecodeError::CannotRead:
            return "CannotRead";
        case DecodeError::NotRecognised:
            return "NotRecognised";
        case DecodeError::Truncated:
            return "Truncated";
        case DecodeError::UnsupportedVariant:
            return "UnsupportedVariant";
        case DecodeError::TooLarge:
            return "TooLarge";
        case DecodeError::Corrupt:
            return "Corrupt";
        case DecodeError::OutOfMemory:
            return "OutOfMemory";
        case DecodeError::Stopped:
            return "Stopped";
    }
    return "Unknown";
}

DecodeResult DecodePicture(PictureBytes& bytes, RowObserver* observer) {
    using Decoder = DecodeResult (*)(PictureBytes&, RowObserver*);
    // TGA has no signature, so it must come after the formats that have one and that it could never claim.
    constexpr std::array<Decoder, 5> Decoders = {decode_detail::DecodeBmp, decode_detail::DecodeJpeg,
                                                 decode_detail::DecodeTga, decode_detail::DecodePng,
                                                 decode_detail::DecodeTiff};
    try {
        for (Decoder decoder : Decoders) {
            DecodeResult result = decoder(bytes, observer);
            const DecodeError* error = std::get_if<DecodeError>(&result);
            if (error == nullptr || *error != DecodeError::NotRecognised) {
                return result;
            }
        }
    } catch (const std::bad_alloc&) {
        // Within the limits, yet more than this process may have: refused like any other picture.
        return DecodeError::OutOfMemory;
    }
    return DecodeError::NotRecognised;
}

namespace {

template <DecodeResult (*Decoder)(PictureBytes&, RowObserver*)>
DecodeResult DecodeInMemory(std::span<const std::uint8_t> bytes, RowObserver* observer) {
    PictureBytes source(bytes);
    return Decoder(source, observer);
}

}  // namespace

DecodeResult DecodePicture(std::span<const std::uint8_t> bytes, RowObserver* observer) {
    return DecodeInMemory<DecodePicture>(bytes, observer);
}
DecodeResult DecodeBmp(std::span<const std::uint8_t> bytes, RowObserver* observer) {
    return DecodeInMemory<decode_detail::DecodeBmp>(bytes, observer);
}
DecodeResult DecodeJpeg(std::span<const std::uint8_t> bytes, RowObserver* observer) {
    return DecodeInMemory<decode_detail::DecodeJpeg>(bytes, observer);
}
DecodeResult DecodeTga(std::span<const std::uint8_t> bytes, RowObserver* observer) {
    return DecodeInMemory<decode_detail::DecodeTga>(bytes, observer);
}
DecodeResult DecodePng(std::span<const std::uint8_t> bytes, RowObserver* observer) {
    return DecodeInMemory<decode_detail::DecodePng>(bytes, observer);
}
DecodeResult DecodeTiff(std::span<const std::uint8_t> bytes, RowObserver* observer) {
    return DecodeInMemory<decode_detail::DecodeTiff>(bytes, observer);
}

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

// Reads into bytes[from, bytes.size()); the count read, which is short only at the end of the file, or -1.
std::int64_t ReadFully(int fd, FileBytes& bytes, std::size_t from) {
    std::size_t at = from;
    while (at < bytes.size()) {
        const ssize_t got = read(fd, bytes.data() + at, bytes.size() - at);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (got == 0) {
            break;
        }
        at += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(at - from);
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
            const std::int64_t got = ReadFully(fd, bytes, length);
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
        auto bytes = std::unique_ptr<PictureBytes>(
            new PictureBytes(file.Get(), static_cast<std::size_t>(size), pieceBytes));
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
    std::size_t done = 0;
    while (begin + done < stop) {
        const ssize_t got = pread(Fd_, at + done, stop - begin - done, static_cast<off_t>(begin + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ReadFailed_ = got < 0;
            break;
        }
        done += static_cast<std::size_t>(got);
    }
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

namespace decode_detail {

std::optional<DecodeError> CheckPictureSize(std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1) {
        return DecodeError::Corrupt;
    }
    if (width > MaxPictureSide || height > MaxPictureSide || width * height > MaxPicturePixels) {
        return DecodeError::TooLarge;
    }
    return std::nullopt;
}

void AllocatePicture(Picture& picture, std::int32_t width, std::int32_t height) {
    ReservePicture(picture, width, height);
    picture.Pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Black);
}

void SizePicture(Picture& picture, std::int32_t width, std::int32_t height) {
    ReservePicture(picture, width, height);
    picture.Pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
}

void ReservePicture(Picture& picture, std::int32_t width, std::int32_t height) {
    picture.Width = width;
    picture.Height = height;
    picture.Pixels.clear();
    picture.Pixels.shrink_to_fit();
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    picture.Pixels.reserve(count);
}

ColourValue* AppendRow(Picture& picture) {
    const std::size_t at = picture.Pixels.size();
    picture.Pixels.resize(at + static_cast<std::size_t>(picture.Width));
    return picture.Pixels.data() + at;
}

bool RowFeed::Upto(const Picture& picture, std::int32_t rows) {
    if (Stopped_) {
        return false;
    }
    if (Observer_ == nullptr || rows <= Fed_ || picture.Width <= 0) {
        return true;
    }
    const auto width = static_cast<std::size_t>(picture.Width);
    if (Ring_) {
        // One row at a time, the one just written.
        rows = std::min(rows, picture.Height);
        for (; Fed_ < rows && !Stopped_; ++Fed_) {
            Stopped_ = !Observer_->SeeRows(picture.Pixels.data() + RowStart(picture, Fed_), picture.Width, 1);
        }
        return !Stopped_;
    }
    const std::size_t from = static_cast<std::size_t>(Fed_) * width;
    const std::size_t to = std::min(static_cast<std::size_t>(rows) * width, picture.Pixels.size() / width * width);
    if (to > from) {
        Stopped_ = !Observer_->SeeRows(picture.Pixels.data() + from, picture.Width,
                                       static_cast<std::int32_t>((to - from) / width));
        Fed_ = static_cast<std::int32_t>(to / width);
    }
    return !Stopped_;
}

void RowFeed::SizeRowByRow(Picture& picture, std::int32_t width, std::int32_t height) {
    Ring_ = Observer_ != nullptr && !Observer_->NeedsPicture();
    if (!Ring_) {
        SizePicture(picture, width, height);
        return;
    }
    SizePicture(picture, width, std::min(height, RingRows));
    picture.Height = height;
}

DecodeResult RowFeed::Finish(DecodeResult result) {
    if (Stopped_) {
        return DecodeError::Stopped;
    }
    if (std::holds_alternative<DecodeError>(result)) {
        return result;
    }
    Picture& picture = std::get<Picture>(result);
    // The one place that holds every decoder to the picture's invariant, so no reader re-checks it. A ring holds
    // only the rows in flight: there every row must have been handed on, or the decoder broke its word.
    const bool whole = Ring_ ? Fed_ == picture.Height : picture.Consistent();
    if (picture.Empty() || !whole) {
        return DecodeError::Corrupt;
    }
    if (!Upto(picture, picture.Height)) {
        return DecodeError::Stopped;
    }
    if (Observer_ != nullptr && !Observer_->NeedsPicture()) {
        picture.Pixels = PixelStore();
    }
    return result;
}

}  // namespace decode_detail

}  // namespace clipmill
