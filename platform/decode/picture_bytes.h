#pragma once

// A picture's bytes, from memory or read from a file as the decoders need them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/decode/decode_error.h"
#include "platform/picture.h"

namespace clipmill {

// Files above this are refused as TooLarge without being read.
constexpr std::int64_t MaxPictureFileBytes = 1LL << 30;

// A file's bytes, in memory that is not cleared before the file is read into it.
using FileBytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// A picture's bytes as the decoders read them: all in memory from the start, or a file whose length is known at
// once but whose bytes are read only as the decoders ensure them, so that a decode that stops early has read the
// header and the rows it needed, not the whole file. Only bytes that a successful Ensure covered may be read; the
// others are memory the file has not filled yet.
class PictureBytes {
public:
    // Bytes already in memory, every one ensured; they must outlive this.
    explicit PictureBytes(std::span<const std::uint8_t> bytes);
    PictureBytes(const PictureBytes&) = delete;
    PictureBytes& operator=(const PictureBytes&) = delete;
    PictureBytes(PictureBytes&&) = delete;
    PictureBytes& operator=(PictureBytes&&) = delete;
    ~PictureBytes();

    // Read in pieces of this size: large enough that a whole file costs few calls, small enough that a piece
    // just read is still in cache when the decoder converts it.
    static constexpr std::size_t DefaultPieceBytes = 256 * 1024;

    // Opens a file with the refusals of ReadPictureFile and nothing read yet; a file that gives no size (those of
    // /proc) is read whole at once. Pieces are `pieceBytes` long (rounded up to 8 bytes).
    static std::variant<std::unique_ptr<PictureBytes>, DecodeError> OpenFile(
        const std::string& path, std::size_t pieceBytes = DefaultPieceBytes);

    // The length the file had when it was opened; bytes it gains later are not read.
    [[nodiscard]] std::size_t Size() const { return Size_; }
    [[nodiscard]] const std::uint8_t* Data() const { return Data_; }

    // Makes bytes [from, to) readable; false when `to` is past Size(), or when the file no longer holds them
    // (shortened since it was opened) or cannot be read, and from then on for every range not read before.
    bool Ensure(std::size_t from, std::size_t to) {
        if (Whole_ || from >= to) {
            return to <= Size_;
        }
        return EnsureFromFile(from, to);
    }
    bool EnsureAll() { return Ensure(0, Size_); }
    // Whether every byte is readable already.
    [[nodiscard]] bool AllRead() const { return Whole_; }

    // Whether a read failed for another reason than the file's end, so the picture could not be read, not that
    // it was cut short.
    [[nodiscard]] bool ReadFailed() const { return ReadFailed_; }

    // Bytes read from the file so far.
    [[nodiscard]] std::uint64_t BytesRead() const { return BytesRead_; }

private:
    PictureBytes(int fd, std::size_t size, std::size_t pieceBytes);
    bool EnsureFromFile(std::size_t from, std::size_t to);
    bool ReadPieces(std::size_t first, std::size_t end);

    const std::uint8_t* Data_ = nullptr;
    std::size_t Size_ = 0;
    bool Whole_ = true;  // every byte is readable
    FileBytes Owned_;
    int Fd_ = -1;
    std::size_t PieceBytes_ = DefaultPieceBytes;
    std::vector<bool> PieceRead_;
    std::size_t PiecesLeft_ = 0;
    bool Ended_ = false;  // the file turned out shorter or unreadable: nothing more is read
    bool ReadFailed_ = false;
    std::uint64_t BytesRead_ = 0;
};

// Reads the whole file: CannotRead when it cannot be opened or read or is not a regular file (a FIFO or a device
// is refused without blocking and without being read), TooLarge above MaxPictureFileBytes, even when the file
// grows while it is read.
std::variant<FileBytes, DecodeError> ReadPictureFile(const std::string& path);

}  // namespace clipmill
