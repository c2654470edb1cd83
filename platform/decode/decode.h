#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/picture.h"

namespace clipmill {

enum class DecodeError {
    CannotRead,          // the file could not be opened or read
    NotRecognised,       // no decoder accepts the content
    Truncated,           // the data ends before the picture does
    UnsupportedVariant,  // a valid file in a variant that is not read (12-bit JPEG, ...)
    TooLarge,            // over the size limits, refused before allocating
    Corrupt,             // the content contradicts itself
    OutOfMemory,         // within the limits, but the memory to hold it could not be had
    Stopped,             // the row observer asked for no more rows
};

std::string_view DecodeErrorName(DecodeError error);

// Refused as TooLarge beyond these, checked from the header before any allocation.
constexpr std::int64_t MaxPictureSide = 16384;
constexpr std::int64_t MaxPicturePixels = 128LL * 1024 * 1024;

using DecodeResult = std::variant<Picture, DecodeError>;

// Files above this are refused as TooLarge without being read.
constexpr std::int64_t MaxPictureFileBytes = 1LL << 30;

// A file's bytes, in memory that is not cleared before the file is read into it.
using FileBytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// Sees the picture's pixels in row order, each exactly once and with its final colour, as soon as the decoder
// has them: most decoders hand on every row while it is still in cache, the others hand on the whole picture at
// the end. Answering false stops the decode, which then ends as Stopped. Rows may be handed on before the decode
// fails, so an observer that keeps anything must undo it when the decode does not give a picture.
class RowObserver {
public:
    RowObserver() = default;
    RowObserver(const RowObserver&) = delete;
    RowObserver& operator=(const RowObserver&) = delete;
    virtual ~RowObserver() = default;
    // `count` whole rows of `width` pixels, one after the other, left to right and top to bottom. Rows stay where
    // they are until the decode ends, so an observer may look back at a row it saw before; one that does not need
    // the picture may look back at the last row of its previous call only.
    virtual bool SeeRows(const ColourValue* rows, std::int32_t width, std::int32_t count) = 0;

    // False for an observer that takes all it needs from the rows. The decoders that decode a row at a time (PNG
    // stored row by row, JPEG) then hold only the row being written and the one before it, handing on one row a
    // call; the others decode the whole picture as usual. Either way the picture ends with its sides and no pixels.
    [[nodiscard]] virtual bool NeedsPicture() const { return true; }

protected:
    RowObserver(RowObserver&&) = default;
    RowObserver& operator=(RowObserver&&) = default;
};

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

// Tries BMP, JPEG, TGA, PNG and TIFF in this order; the first that accepts the content decodes it.
// Alpha is dropped without touching red, green or blue. A picture it returns is never empty and always
// Consistent() (a decoder that broke that rule ends as Corrupt), except that for an observer that does not need
// the picture it has its sides and no pixels. Bytes that a file could not give end the decode as Truncated (or
// whatever the format's decoder makes of missing data).
DecodeResult DecodePicture(PictureBytes& bytes, RowObserver* observer = nullptr);
DecodeResult DecodePicture(std::span<const std::uint8_t> bytes, RowObserver* observer = nullptr);

// One format each; NotRecognised when the content is not of that format, so that the next one can try.
DecodeResult DecodeBmp(std::span<const std::uint8_t> bytes, RowObserver* observer = nullptr);
DecodeResult DecodeJpeg(std::span<const std::uint8_t> bytes, RowObserver* observer = nullptr);
// Claims only a header valid for TGA image types 1, 2, 3, 9, 10 or 11; colour-mapped pictures with 16-bit
// indexes are UnsupportedVariant.
DecodeResult DecodeTga(std::span<const std::uint8_t> bytes, RowObserver* observer = nullptr);
DecodeResult DecodePng(std::span<const std::uint8_t> bytes, RowObserver* observer = nullptr);
DecodeResult DecodeTiff(std::span<const std::uint8_t> bytes, RowObserver* observer = nullptr);

// Reads the whole file: CannotRead when it cannot be opened or read or is not a regular file (a FIFO or a device
// is refused without blocking and without being read), TooLarge above MaxPictureFileBytes, even when the file
// grows while it is read.
std::variant<FileBytes, DecodeError> ReadPictureFile(const std::string& path);

}  // namespace clipmill
