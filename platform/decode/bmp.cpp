// Windows and OS/2 bitmaps: core, OS/2 v2, info v3 (with optional masks), v4 and v5 headers; 1, 2, 4, 8, 16,
// 24 and 32 bits; RLE4, RLE8, bit fields; bottom-up and top-down rows.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/decode/decode_internal.h"

namespace clipmill {

namespace {

using namespace decode_detail;

constexpr std::size_t FileHeaderBytes = 14;
constexpr std::uint32_t CoreHeaderBytes = 12;
constexpr std::uint32_t Os2ShortHeaderBytes = 16;
constexpr std::uint32_t InfoHeaderBytes = 40;
constexpr std::uint32_t InfoRgbMasksHeaderBytes = 52;
constexpr std::uint32_t InfoRgbaMasksHeaderBytes = 56;
constexpr std::uint32_t Os2V2HeaderBytes = 64;
constexpr std::uint32_t V4HeaderBytes = 108;
constexpr std::uint32_t V5HeaderBytes = 124;

enum Compression : std::uint32_t {
    CompressionNone = 0,
    CompressionRle8 = 1,
    CompressionRle4 = 2,
    CompressionBitFields = 3,
    CompressionJpeg = 4,  // RLE24 in OS/2 v2 files
    CompressionPng = 5,
    CompressionAlphaBitFields = 6,
};

constexpr int MaxPaletteEntries = 256;

struct Channel {
    std::uint32_t Mask = 0;
    int Shift = 0;
    std::uint32_t Max = 0;  // largest value after shifting; 0 when the channel is absent
};

// Fails when the mask's bits are not contiguous.
bool MakeChannel(std::uint32_t mask, Channel& channel) {
    channel = Channel{};
    if (mask == 0) {
        return true;
    }
    channel.Mask = mask;
    channel.Shift = std::countr_zero(mask);
    channel.Max = mask >> channel.Shift;
    return (channel.Max & (channel.Max + 1)) == 0;
}

ColourValue FromChannels(std::uint32_t raw, const std::array<Channel, 3>& rgb) {
    ColourValue result = 0;
    for (int i = 0; i < 3; ++i) {
        const Channel& c = rgb[static_cast<std::size_t>(i)];
        result |= ScaleToByte((raw & c.Mask) >> c.Shift, c.Max) << (8 * i);
    }
    return result;
}

struct Header {
    std::uint32_t HeaderBytes = 0;
    std::int64_t Width = 0;
    std::int64_t Height = 0;  // always positive here; TopDown says which way the rows go
    bool TopDown = false;
    int Bits = 0;
    std::uint32_t Compression = CompressionNone;
    std::uint32_t ColoursUsed = 0;
    std::array<std::uint32_t, 3> Masks{};
    bool HasMasks = false;
    std::size_t PaletteStart = 0;
    std::size_t PaletteEntryBytes = 4;
    std::size_t PixelStart = 0;
};

std::size_t PaletteCount(const Header& h);

std::optional<DecodeError> ReadHeader(PictureBytes& bytes, Header& h) {
    if (!bytes.Ensure(0, FileHeaderBytes + 4)) {
        return DecodeError::Truncated;
    }
    const std::uint8_t* p = bytes.Data();
    h.PixelStart = ReadU32Le(p + 10);
    h.HeaderBytes = ReadU32Le(p + FileHeaderBytes);
    switch (h.HeaderBytes) {
        case CoreHeaderBytes:
        case Os2ShortHeaderBytes:
        case InfoHeaderBytes:
        case InfoRgbMasksHeaderBytes:
        case InfoRgbaMasksHeaderBytes:
        case Os2V2HeaderBytes:
        case V4HeaderBytes:
        case V5HeaderBytes:
            break;
        default:
            return DecodeError::Corrupt;
    }
    if (!bytes.Ensure(0, FileHeaderBytes + h.HeaderBytes)) {
        return DecodeError::Truncated;
    }
    const std::uint8_t* info = p + FileHeaderBytes;
    int planes = 0;
    if (h.HeaderBytes == CoreHeaderBytes) {
        h.Width = ReadU16Le(info + 4);
        h.Height = ReadU16Le(info + 6);
        planes = ReadU16Le(info + 8);
        h.Bits = ReadU16Le(info + 10);
        h.PaletteEntryBytes = 3;
    } else {
        h.Width = ReadI32Le(info + 4);
        const std::int64_t height = ReadI32Le(info + 8);
        h.TopDown = height < 0;
        h.Height = height < 0 ? -height : height;
        planes = ReadU16Le(info + 12);
        h.Bits = ReadU16Le(info + 14);
        if (h.HeaderBytes >= 20) {
            h.Compression = ReadU32Le(info + 16);
        }
        if (h.HeaderBytes >= 36) {
            h.ColoursUsed = ReadU32Le(info + 32);
        }
    }
    if (planes != 1) {
        return DecodeError::Corrupt;
    }
    if (h.HeaderBytes == Os2V2HeaderBytes && h.Compression != CompressionNone && h.Compression != CompressionRle8 &&
        h.Compression != CompressionRle4) {
        // OS/2 gives 3 and 4 other meanings: Huffman 1D and RLE24.
        return DecodeError::UnsupportedVariant;
    }
    switch (h.Compression) {
        case CompressionNone:
            if (h.Bits != 1 && h.Bits != 2 && h.Bits != 4 && h.Bits != 8 && h.Bits != 16 && h.Bits != 24 &&
                h.Bits != 32) {
                return h.Bits == 64 ? DecodeError::UnsupportedVariant : DecodeError::Corrupt;
            }
            break;
        case CompressionRle8:
            if (h.Bits != 8 || h.TopDown) {
                return DecodeError::Corrupt;
            }
            break;
        case CompressionRle4:
            if (h.Bits != 4 || h.TopDown) {
                return DecodeError::Corrupt;
            }
            break;
        case CompressionBitFields:
        case CompressionAlphaBitFields:
            if (h.Bits != 16 && h.Bits != 32) {
                return DecodeError::Corrupt;
            }
            h.HasMasks = true;
            break;
        case CompressionJpeg:
        case CompressionPng:
            return DecodeError::UnsupportedVariant;
        default:
            return DecodeError::Corrupt;
    }
    if (auto error = CheckPictureSize(h.Width, h.Height)) {
        return error;
    }

    std::size_t afterHeader = FileHeaderBytes + h.HeaderBytes;
    if (h.HasMasks) {
        const std::uint8_t* masks = info + 40;
        if (h.HeaderBytes < InfoRgbMasksHeaderBytes) {
            const std::size_t maskBytes = h.Compression == CompressionAlphaBitFields ? 16 : 12;
            if (!bytes.Ensure(afterHeader, afterHeader + maskBytes)) {
                return DecodeError::Truncated;
            }
            masks = p + afterHeader;
            afterHeader += maskBytes;
        }
        for (std::size_t i = 0; i < 3; ++i) {
            h.Masks[i] = ReadU32Le(masks + 4 * i);
        }
    }
    h.PaletteStart = afterHeader;
    // Some writers leave the pixel offset out or give the palette's own; the pixels then follow the palette.
    if (h.PixelStart <= h.PaletteStart && h.Bits <= 8) {
        h.PixelStart = h.PaletteStart;  // PaletteCount then takes the declared count
        h.PixelStart += PaletteCount(h) * h.PaletteEntryBytes;
    } else if (h.PixelStart < afterHeader) {
        h.PixelStart = afterHeader;
    }
    return std::nullopt;
}

// Entries the header declares (core headers declare none); a shorter gap before the pixels says fewer (some OS/2
// writers store a short palette).
std::size_t PaletteCount(const Header& h) {
    std::size_t count = std::size_t{1} << h.Bits;
    if (h.HeaderBytes != CoreHeaderBytes && h.ColoursUsed != 0) {
        count = std::min<std::size_t>(count, h.ColoursUsed);
    }
    if (h.PixelStart > h.PaletteStart) {
        count = std::min<std::size_t>(count, (h.PixelStart - h.PaletteStart) / h.PaletteEntryBytes);
    }
    return count;
}

// Palette entries the pixels may use; slots past what the file defines stay UndefinedEntry.
std::optional<DecodeError> ReadPalette(PictureBytes& bytes, const Header& h,
                                       std::array<ColourValue, MaxPaletteEntries>& palette) {
    palette.fill(UndefinedEntry);
    std::size_t count = PaletteCount(h);
    if (!bytes.Ensure(h.PaletteStart, h.PaletteStart + count * h.PaletteEntryBytes)) {
        return DecodeError::Truncated;
    }
    const std::uint8_t* entry = bytes.Data() + h.PaletteStart;
    for (std::size_t i = 0; i < count; ++i, entry += h.PaletteEntryBytes) {
        palette[i] = ReadBgr(entry);
    }
    return std::nullopt;
}

void UnpackIndexedRow(const std::uint8_t* src, int bits, std::int32_t width,
                      const std::array<ColourValue, MaxPaletteEntries>& palette, ColourValue* out) {
    if (bits == 8) {
        for (std::int32_t x = 0; x < width; ++x) {
            out[x] = palette[src[x]];
        }
        return;
    }
    const int perByte = 8 / bits;
    const unsigned mask = (1U << bits) - 1;
    for (std::int32_t x = 0; x < width; ++x) {
        const int slot = x % perByte;
        const unsigned index = (src[x / perByte] >> (8 - bits * (slot + 1))) & mask;
        out[x] = palette[index];
    }
}

// One row of blue, green, red pixels, `Step` bytes apart (the fourth byte of a 32-bit pixel is unused).
template <std::size_t Step>
auto BgrRow(std::int32_t width) {
    return [width](const std::uint8_t* src, ColourValue* out) {
        for (std::int32_t x = 0; x < width; ++x) {
            out[x] = ReadBgr(src + Step * static_cast<std::size_t>(x));
        }
        return true;
    };
}

std::optional<DecodeError> DecodeUncompressed(PictureBytes& bytes, const Header& h, RowFeed& feed) {
    const auto width = static_cast<std::int32_t>(h.Width);
    const auto height = static_cast<std::int32_t>(h.Height);
    const std::uint64_t rowBits = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(h.Bits);
    const StoredRows rows{
        .Start = h.PixelStart, .Stride = (rowBits + 31) / 32 * 4, .RowBytes = (rowBits + 7) / 8, .TopDown = h.TopDown};
    if (!StoredRowsFit(bytes, rows, height)) {
        return DecodeError::Truncated;
    }
    const auto decode = [&](const auto& convert) {
        return DecodeStoredRows(bytes, rows, Variant::Bmp, width, height, feed, convert);
    };
    if (h.Bits <= 8) {
        std::array<ColourValue, MaxPaletteEntries> palette{};
        if (auto error = ReadPalette(bytes, h, palette)) {
            return error;
        }
        return decode([&](const std::uint8_t* src, ColourValue* out) {
            UnpackIndexedRow(src, h.Bits, width, palette, out);
            return !HasUndefinedEntry(out, static_cast<std::size_t>(width));
        });
    }
    if (h.Bits == 24) {
        return decode(BgrRow<3>(width));
    }
    std::array<std::uint32_t, 3> masks = h.Masks;
    if (!h.HasMasks) {
        masks = h.Bits == 16 ? std::array<std::uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                             : std::array<std::uint32_t, 3>{0x00FF0000, 0x0000FF00, 0x000000FF};
    }
    std::array<Channel, 3> channels{};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!MakeChannel(masks[i], channels[i])) {
            return DecodeError::Corrupt;
        }
    }
    if (h.Bits == 16) {
        // Every 16-bit value converted once, rather than three scalings a pixel.
        constexpr std::size_t Values16 = 65536;
        std::vector<ColourValue> lookup(Values16);
        for (std::size_t v = 0; v < Values16; ++v) {
            lookup[v] = FromChannels(static_cast<std::uint32_t>(v), channels);
        }
        return decode([&](const std::uint8_t* src, ColourValue* out) {
            for (std::int32_t x = 0; x < width; ++x) {
                out[x] = lookup[ReadU16Le(src + 2 * static_cast<std::size_t>(x))];
            }
            return true;
        });
    }
    if (masks == std::array<std::uint32_t, 3>{0x00FF0000, 0x0000FF00, 0x000000FF}) {
        return decode(BgrRow<4>(width));
    }
    return decode([&](const std::uint8_t* src, ColourValue* out) {
        for (std::int32_t x = 0; x < width; ++x) {
            out[x] = FromChannels(ReadU32Le(src + 4 * static_cast<std::size_t>(x)), channels);
        }
        return true;
    });
}

// Pixels the runs skip (delta, end of line, end of bitmap) stay black; data that stops before the end-of-bitmap
// marker and before the last row is Truncated, as for every other format: black filling the gap would pass for
// the picture's own colour.
std::optional<DecodeError> DecodeRle(PictureBytes& bytes, const Header& h, RowFeed& feed) {
    std::array<ColourValue, MaxPaletteEntries> palette{};
    if (auto error = ReadPalette(bytes, h, palette)) {
        return error;
    }
    // Runs give no row's place before the rows above it are read: this variant reads the whole file.
    if (h.PixelStart > bytes.Size() || !bytes.Ensure(h.PixelStart, bytes.Size())) {
        return DecodeError::Truncated;
    }
    const auto width = static_cast<std::int32_t>(h.Width);
    const auto height = static_cast<std::int32_t>(h.Height);
    feed.SizeUncleared(Variant::BmpRunLength, width, height);
    Picture& picture = feed.ThePicture();
    std::fill(picture.Pixels.begin(), picture.Pixels.end(), Black);

    const bool four = h.Compression == CompressionRle4;
    const std::uint8_t* p = bytes.Data() + h.PixelStart;
    const std::uint8_t* end = bytes.Data() + bytes.Size();
    std::int64_t x = 0;
    std::int64_t row = 0;  // counted from the bottom
    bool ended = false;    // an end-of-bitmap marker was read
    auto put = [&](unsigned index) {
        if (x < width) {
            picture.At(static_cast<std::int32_t>(x), static_cast<std::int32_t>(height - 1 - row)) = palette[index];
        }
        ++x;  // pixels past the row's end are dropped, as lenient readers do
    };
    while (row < height && end - p >= 2) {
        const unsigned count = p[0];
        const unsigned value = p[1];
        p += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i) {
                put(four ? ((i % 2 == 0) ? value >> 4 : value & 0x0F) : value);
            }
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++row;
        } else if (value == 1) {  // end of bitmap
            ended = true;
            break;
        } else if (value == 2) {  // delta
            if (end - p < 2) {
                return DecodeError::Truncated;
            }
            x += p[0];
            row += p[1];
            p += 2;
        } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
            const std::size_t dataBytes = four ? (value + 1) / 2 : value;
            const std::size_t padded = (dataBytes + 1) & ~std::size_t{1};
            if (static_cast<std::size_t>(end - p) < dataBytes) {
                return DecodeError::Truncated;
            }
            for (unsigned i = 0; i < value; ++i) {
                put(four ? ((i % 2 == 0) ? p[i / 2] >> 4 : p[i / 2] & 0x0F) : p[i]);
            }
            p += std::min<std::size_t>(padded, static_cast<std::size_t>(end - p));
        }
    }
    // Data that fills the last row but leaves out the closing marker has delivered every pixel.
    const bool lastRowFull = row == height - 1 && x >= width;
    if (!ended && row < height && !lastRowFull) {
        return DecodeError::Truncated;
    }
    if (HasUndefinedEntry(picture.Pixels.data(), picture.Pixels.size())) {
        return DecodeError::Corrupt;
    }
    return std::nullopt;
}

}  // namespace

namespace decode_detail {

std::optional<DecodeError> DecodeBmp(PictureBytes& bytes, RowFeed& feed) {
    if (!bytes.Ensure(0, 2) || bytes.Data()[0] != 'B' || bytes.Data()[1] != 'M') {
        return DecodeError::NotRecognised;
    }
    Header header;
    if (auto error = ReadHeader(bytes, header)) {
        return error;
    }
    if (header.Compression == CompressionRle8 || header.Compression == CompressionRle4) {
        return DecodeRle(bytes, header, feed);
    }
    return DecodeUncompressed(bytes, header, feed);
}

}  // namespace decode_detail

}  // namespace clipmill
