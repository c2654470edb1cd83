#pragma once

#include <cstddef>
#include <cstdint>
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

// Tries BMP, JPEG, TGA, PNG and TIFF in this order; the first that accepts the content decodes it.
// Alpha is dropped without touching red, green or blue. A picture it returns is never empty and always
// Consistent() (a decoder that broke that rule ends as Corrupt), except that for an observer that does not need
// the picture it has its sides and no pixels.
DecodeResult DecodePicture(std::span<const std::uint8_t> bytes, RowObserver* observer = nullptr);

// One format each; NotRecognised when the content is not of that format, so that the next one can try.
DecodeResult DecodeBmp(std::span<const std::uint8_t> bytes, RowObserver* observer = nullptr);
DecodeResult DecodeJpeg(std::span<const std::uint8_t> bytes, RowObserver* observer = nullptr);
// Claims only a header valid for TGA image types 1, 2, 3, 9, 10 or 11; colour-mapped pictures with 16-bit
// indexes are UnsupportedVariant.
DecodeResult DecodeTga(std::span<const std::uint8_t> bytes, RowObserver* observer = nullptr);
DecodeResult DecodePng(std::span<const std::uint8_t> bytes, RowObserver* observer = nullptr);
DecodeResult DecodeTiff(std::span<const std::uint8_t> bytes, RowObserver* observer = nullptr);

// Files above this are refused as TooLarge without being read.
constexpr std::int64_t MaxPictureFileBytes = 1LL << 30;

// A file's bytes, in memory that is not cleared before the file is read into it.
using FileBytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// Reads the whole file: CannotRead when it cannot be opened or read or is not a regular file (a FIFO or a device
// is refused without blocking and without being read), TooLarge above MaxPictureFileBytes, even when the file
// grows while it is read.
std::variant<FileBytes, DecodeError> ReadPictureFile(const std::string& path);

}  // namespace clipmill
