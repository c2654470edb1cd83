#pragma once

// Helpers shared by the format decoders; not part of the public decoding interface.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/decode/decode.h"
#include "platform/decode/decoder_modes.h"
#include "platform/decode/row_feed.h"

namespace clipmill::decode_detail {

using Bytes = std::span<const std::uint8_t>;

inline std::uint16_t ReadU16Le(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t ReadU32Le(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t ReadI32Le(const std::uint8_t* p) { return static_cast<std::int32_t>(ReadU32Le(p)); }
// A pixel stored blue, green, red (BMP and TGA), as a ColourValue.
inline ColourValue ReadBgr(const std::uint8_t* p) {
    return static_cast<ColourValue>(p[2]) | (static_cast<ColourValue>(p[1]) << 8) |
           (static_cast<ColourValue>(p[0]) << 16);
}

// Clears what a library leaves above red, green and blue (alpha, or a filler byte) in pixels it wrote as
// ColourValues. Out of line, and called a row at a time: a WebAssembly engine optimises a function once it has run
// for a while, but a call already running keeps its first code, so a loop over a whole picture inlined into a
// decoder's one call would run unoptimised from start to end.
void DropAlpha(ColourValue* pixels, std::size_t count);

// Marks a palette or colour map slot the file does not define, so that an index past what it defines shows after
// decoding; no decoded colour has bits 24-31 set.
constexpr ColourValue UndefinedEntry = 0xFF000000U;

// The format decoders behind DecodePicture: each ensures the bytes it reads, sizes and writes its picture through
// the feed and answers nothing once the picture is whole, NotRecognised when the content is not of its format.
using Decoder = std::optional<DecodeError> (*)(PictureBytes& bytes, RowFeed& feed);
std::optional<DecodeError> DecodeBmp(PictureBytes& bytes, RowFeed& feed);
std::optional<DecodeError> DecodeJpeg(PictureBytes& bytes, RowFeed& feed);
std::optional<DecodeError> DecodeTga(PictureBytes& bytes, RowFeed& feed);
std::optional<DecodeError> DecodePng(PictureBytes& bytes, RowFeed& feed);
std::optional<DecodeError> DecodeTiff(PictureBytes& bytes, RowFeed& feed);

// TooLarge unless both sides are 1..MaxPictureSide and the area is within MaxPicturePixels; Corrupt for a side < 1.
std::optional<DecodeError> CheckPictureSize(std::int64_t width, std::int64_t height);

// `value` of a field whose largest value is `max`, scaled to 0..255 and rounded (5 bits: BMP and TGA 16-bit
// pixels; any width: BMP bit fields); 0 for an absent field.
constexpr std::uint32_t ScaleToByte(std::uint32_t value, std::uint32_t max) {
    if (max == 0) {
        return 0;
    }
    // In 64 bits: a 32-bit field's 2 * max does not fit in 32.
    const std::uint64_t wideMax = max;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(value) * 255 * 2 + wideMax) / (2 * wideMax));
}

// Whether any of the pixels came from a palette or colour map slot the file does not define.
inline bool HasUndefinedEntry(const ColourValue* pixels, std::size_t count) {
    ColourValue seen = 0;
    for (std::size_t i = 0; i < count; ++i) {
        seen |= pixels[i];
    }
    return (seen & UndefinedEntry) != 0;
}

// Where the rows of an uncompressed BMP or TGA lie: one after the other from `Start`, `Stride` bytes apart, each
// holding its pixels in its first `RowBytes` (the last row's padding is often left out).
struct StoredRows {
    std::size_t Start = 0;
    std::uint64_t Stride = 0;
    std::uint64_t RowBytes = 0;
    bool TopDown = false;
};

// Whether the bytes reach as far as the last row's pixels.
inline bool StoredRowsFit(const PictureBytes& bytes, const StoredRows& rows, std::int32_t height) {
    const std::uint64_t needed = rows.Stride * static_cast<std::uint64_t>(height - 1) + rows.RowBytes;
    return rows.Start <= bytes.Size() && needed <= bytes.Size() - rows.Start;
}

// Decodes stored rows top to bottom, reading each row's bytes only when it is its turn, so that a decode that
// stops early has read the header and the rows it needed. `convert(stored, out)` turns one stored row into the
// picture's row and answers false when it used a slot its palette does not define (Corrupt).
template <typename ConvertRow>
std::optional<DecodeError> DecodeStoredRows(PictureBytes& bytes, const StoredRows& rows, Variant variant,
                                            std::int32_t width, std::int32_t height, RowFeed& feed,
                                            const ConvertRow& convert) {
    if (!StoredRowsFit(bytes, rows, height)) {
        return DecodeError::Truncated;
    }
    feed.SizeUncleared(variant, width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::int32_t stored = rows.TopDown ? y : height - 1 - y;
        const std::size_t at = rows.Start + rows.Stride * static_cast<std::uint64_t>(stored);
        if (!bytes.Ensure(at, at + rows.RowBytes)) {
            return DecodeError::Truncated;  // shortened while it was read
        }
        if (!convert(bytes.Data() + at, feed.Row(y))) {
            return DecodeError::Corrupt;
        }
        if (!feed.Upto(y + 1)) {
            return DecodeError::Stopped;
        }
    }
    return std::nullopt;
}

}  // namespace clipmill::decode_detail
