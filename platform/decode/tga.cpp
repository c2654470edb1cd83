// Truevision TGA: true-colour (image types 2 and 10) in 15/16, 24 and 32 bits, colour-mapped (1 and 9) with 8-bit
// indexes into a 15/16, 24 or 32-bit colour map, and greyscale (3 and 11) in 8 bits or 8 bits with alpha; raw or
// run-length encoded, any origin corner.

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/decode/decode_internal.h"

namespace clipmill {

namespace {

using namespace decode_detail;
using Span = std::span<const std::uint8_t>;

constexpr std::size_t HeaderBytes = 18;
constexpr int PacketRunFlag = 0x80;
constexpr int PacketCountMask = 0x7F;
constexpr int MaxPacketPixels = 128;
constexpr int DescriptorRightToLeft = 0x10;
constexpr int DescriptorTopToBottom = 0x20;
constexpr int DescriptorInterleaveBits = 0xC0;
constexpr int DescriptorAlphaBits = 0x0F;

enum ImageType : std::uint8_t {
    ColourMapped = 1,
    TrueColour = 2,
    Grey = 3,
    ColourMappedRle = 9,
    TrueColourRle = 10,
    GreyRle = 11,
};

bool ValidColourMapEntryBits(int bits) { return bits == 0 || bits == 15 || bits == 16 || bits == 24 || bits == 32; }

int PixelBytes(int bits) { return (bits + 7) / 8; }

constexpr std::uint32_t FiveBitMax = 31;
constexpr int MaxColourMapEntries = 256;  // what an 8-bit index can reach

ColourValue From16(std::uint32_t v) {
    return ScaleToByte((v >> 10) & FiveBitMax, FiveBitMax) | (ScaleToByte((v >> 5) & FiveBitMax, FiveBitMax) << 8) |
           (ScaleToByte(v & FiveBitMax, FiveBitMax) << 16);
}

ColourValue ReadTrueColour(const std::uint8_t* p, int bytes) { return bytes == 2 ? From16(ReadU16Le(p)) : ReadBgr(p); }

// Each reader turns one stored pixel of Size bytes into a colour; one that may meet a colour map slot the file
// does not define says so.
template <int Bytes>
struct TrueColourPixel {
    static constexpr int Size = Bytes;
    static constexpr bool MayBeUndefined = false;
    ColourValue operator()(const std::uint8_t* p) const { return ReadTrueColour(p, Bytes); }
};

// 8-bit grey; a 16-bit grey pixel carries an alpha byte after the grey one, which is dropped.
template <int Bytes>
struct GreyPixel {
    static constexpr int Size = Bytes;
    static constexpr bool MayBeUndefined = false;
    ColourValue operator()(const std::uint8_t* p) const { return MakeColour(p[0], p[0], p[0]); }
};

// An 8-bit index into the colour map; indexes the map does not cover give UndefinedEntry.
struct MappedPixel {
    static constexpr int Size = 1;
    static constexpr bool MayBeUndefined = true;
    const std::array<ColourValue, MaxColourMapEntries>* Map;
    ColourValue operator()(const std::uint8_t* p) const { return (*Map)[*p]; }
};

template <typename Reader>
void ConvertRun(const Reader& read, const std::uint8_t* src, std::int64_t count, ColourValue* out) {
    for (std::int64_t i = 0; i < count; ++i, src += Reader::Size) {
        out[i] = read(src);
    }
}

struct Layout {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    bool TopDown = false;
    bool RightToLeft = false;
};

// Mirrors a row stored right to left, then checks it for colour map slots the file does not define; false for
// such a row.
template <typename Reader>
bool FinishRow(const Layout& layout, ColourValue* row) {
    if (layout.RightToLeft) {
        std::reverse(row, row + layout.Width);
    }
    return !Reader::MayBeUndefined || !HasUndefinedEntry(row, static_cast<std::size_t>(layout.Width));
}

// The pixel data: from `Start` to the end of the file.
struct Body {
    PictureBytes* Source;
    std::size_t Start;
    [[nodiscard]] std::size_t Size() const { return Source->Size() - Start; }
};

template <typename Reader>
std::optional<DecodeError> DecodeRaw(Body data, const Layout& layout, const Reader& read, RowFeed& feed) {
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(layout.Width) * Reader::Size;
    const StoredRows rows{.Start = data.Start, .Stride = rowBytes, .RowBytes = rowBytes, .TopDown = layout.TopDown};
    return DecodeStoredRows(*data.Source, rows, Variant::Tga, layout.Width, layout.Height, feed,
                            [&](const std::uint8_t* src, ColourValue* out) {
                                ConvertRun(read, src, layout.Width, out);
                                return FinishRow<Reader>(layout, out);
                            });
}

// Packets may cross row ends; a packet that runs past the last pixel makes the file corrupt.
template <typename Reader>
std::optional<DecodeError> DecodeRle(Body body, const Layout& layout, const Reader& read, RowFeed& feed) {
    constexpr int Size = Reader::Size;
    // Each packet covers at most 128 pixels with at least 1 + Size bytes, so a picture needs at least this much
    // data; refusing smaller files first keeps memory in proportion to the file.
    const std::uint64_t pixels = static_cast<std::uint64_t>(layout.Width) * static_cast<std::uint64_t>(layout.Height);
    const std::uint64_t minimum = (pixels + MaxPacketPixels - 1) / MaxPacketPixels * (1 + Size);
    if (minimum > body.Size()) {
        return DecodeError::Truncated;
    }
    // A row's packets start where the previous row's end, so the rows cannot be read apart: the whole of the
    // data is read at once.
    if (!body.Source->Ensure(body.Start, body.Source->Size())) {
        return DecodeError::Truncated;
    }
    const Span data(body.Source->Data() + body.Start, body.Size());
    // Bottom-up pictures arrive last row first: their rows are handed on once the picture is whole.
    feed.SizeUncleared(layout.TopDown ? Variant::TgaRunLengthTopDown : Variant::TgaRunLengthBottomUp, layout.Width,
                       layout.Height);
    const std::uint8_t* p = data.data();
    const std::uint8_t* end = p + data.size();
    std::int64_t left = 0;  // pixels left in the current packet
    bool run = false;
    ColourValue runColour = 0;
    for (std::int32_t row = 0; row < layout.Height; ++row) {
        ColourValue* out = feed.Row(layout.TopDown ? row : layout.Height - 1 - row);
        std::int64_t x = 0;
        while (x < layout.Width) {
            if (left == 0) {
                if (p == end) {
                    return DecodeError::Truncated;
                }
                const int packet = *p++;
                run = (packet & PacketRunFlag) != 0;
                left = (packet & PacketCountMask) + 1;
                if (run) {
                    if (end - p < Size) {
                        return DecodeError::Truncated;
                    }
                    runColour = read(p);
                    p += Size;
                }
            }
            const std::int64_t n = std::min<std::int64_t>(left, layout.Width - x);
            if (run) {
                std::fill_n(out + x, n, runColour);
            } else {
                if (end - p < n * Size) {
                    return DecodeError::Truncated;
                }
                ConvertRun(read, p, n, out + x);
                p += n * Size;
            }
            x += n;
            left -= n;
        }
        if (!FinishRow<Reader>(layout, out)) {
            return DecodeError::Corrupt;
        }
        if (layout.TopDown && !feed.Upto(row + 1)) {
            return DecodeError::Stopped;
        }
    }
    if (left != 0) {
        return DecodeError::Corrupt;
    }
    return std::nullopt;
}

template <typename Reader>
std::optional<DecodeError> DecodeBody(Body data, const Layout& layout, bool rle, const Reader& read, RowFeed& feed) {
    return rle ? DecodeRle(data, layout, read, feed) : DecodeRaw(data, layout, read, feed);
}

// Colour map entries the file stores, placed at their indexes from the map's first index on.
void ReadColourMap(const std::uint8_t* entries, int first, int length, int entryBits,
                   std::array<ColourValue, MaxColourMapEntries>& map) {
    map.fill(UndefinedEntry);
    const int entryBytes = PixelBytes(entryBits);
    for (int i = 0; i < length && first + i < MaxColourMapEntries; ++i) {
        map[static_cast<std::size_t>(first + i)] = ReadTrueColour(entries + i * entryBytes, entryBytes);
    }
}

std::optional<DecodeError> DecodeMapped(Body data, const Layout& layout, bool rle, const std::uint8_t* entries,
                                        int first, int length, int entryBits, RowFeed& feed) {
    std::array<ColourValue, MaxColourMapEntries> map{};
    ReadColourMap(entries, first, length, entryBits, map);
    return DecodeBody(data, layout, rle, MappedPixel{&map}, feed);
}

}  // namespace

std::optional<DecodeError> decode_detail::DecodeTga(PictureBytes& bytes, RowFeed& feed) {
    if (!bytes.Ensure(0, HeaderBytes)) {
        return DecodeError::NotRecognised;
    }
    const std::uint8_t* h = bytes.Data();
    const int idLength = h[0];
    const int colourMapType = h[1];
    const int imageType = h[2];
    const int mapLength = ReadU16Le(h + 5);
    const int mapEntryBits = h[7];
    const std::int32_t width = ReadU16Le(h + 12);
    const std::int32_t height = ReadU16Le(h + 14);
    const int bits = h[16];
    const int descriptor = h[17];

    // TGA has no signature: claim only headers that are consistent, so other formats fall through to their
    // own decoders.
    const bool knownType = imageType == ColourMapped || imageType == TrueColour || imageType == Grey ||
                           imageType == ColourMappedRle || imageType == TrueColourRle || imageType == GreyRle;
    const bool mapped = imageType == ColourMapped || imageType == ColourMappedRle;
    const bool trueColour = imageType == TrueColour || imageType == TrueColourRle;
    bool validBits = false;
    if (trueColour) {
        validBits = bits == 15 || bits == 16 || bits == 24 || bits == 32;
    } else if (mapped) {
        validBits = bits == 8 || bits == 16;
    } else {
        validBits = bits == 8 || bits == 16;
    }
    if (colourMapType > 1 || !knownType || !validBits ||
        (colourMapType == 1 && !ValidColourMapEntryBits(mapEntryBits)) ||
        (mapped && (colourMapType != 1 || mapLength == 0 || mapEntryBits == 0)) ||
        (descriptor & DescriptorInterleaveBits) != 0 || (descriptor & DescriptorAlphaBits) > 8 || width == 0 ||
        height == 0) {
        return DecodeError::NotRecognised;
    }
    if (mapped && bits != 8) {
        return DecodeError::UnsupportedVariant;  // 16-bit indexes: no writer in use makes them
    }
    if (auto error = CheckPictureSize(width, height)) {
        return error;
    }
    const std::size_t mapBytes =
        colourMapType == 1 ? static_cast<std::size_t>(mapLength) * static_cast<std::size_t>(PixelBytes(mapEntryBits))
                           : 0;
    const std::size_t mapStart = HeaderBytes + static_cast<std::size_t>(idLength);
    const std::size_t dataStart = mapStart + mapBytes;
    if (!bytes.Ensure(mapStart, dataStart)) {
        return DecodeError::Truncated;
    }
    const Body data{&bytes, dataStart};
    Layout layout{width, height, (descriptor & DescriptorTopToBottom) != 0, (descriptor & DescriptorRightToLeft) != 0};
    const bool rle = imageType == TrueColourRle || imageType == ColourMappedRle || imageType == GreyRle;
    if (mapped) {
        return DecodeMapped(data, layout, rle, bytes.Data() + mapStart, ReadU16Le(h + 3), mapLength, mapEntryBits,
                            feed);
    }
    if (!trueColour) {
        return bits == 8 ? DecodeBody(data, layout, rle, GreyPixel<1>{}, feed)
                         : DecodeBody(data, layout, rle, GreyPixel<2>{}, feed);
    }
    switch (PixelBytes(bits)) {
        case 2:
            return DecodeBody(data, layout, rle, TrueColourPixel<2>{}, feed);
        case 3:
            return DecodeBody(data, layout, rle, TrueColourPixel<3>{}, feed);
        default:
            return DecodeBody(data, layout, rle, TrueColourPixel<4>{}, feed);
    }
}

}  // namespace clipmill
