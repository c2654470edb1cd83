#include "platform/decode/decode.h"

#include <array>
#include <new>
#include <optional>
#include <string>
#include <string_view>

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
        case DecodeError::Cancelled:
            return "Cancelled";
    }
    return "Unknown";
}

namespace {

DecodeWatcher* TheWatcher = nullptr;

}  // namespace

void WatchDecodes(DecodeWatcher* watcher) { TheWatcher = watcher; }

DecodeWatcher* WatchingDecodes() { return TheWatcher; }

namespace {

// Decodes with each decoder in turn until one recognises the content, each with a feed of its own.
DecodeResult DecodeWith(std::span<const decode_detail::Decoder> decoders, PictureBytes& bytes, RowObserver* observer) {
    try {
        for (decode_detail::Decoder decoder : decoders) {
            RowFeed feed(observer);
            const std::optional<DecodeError> failure = decoder(bytes, feed);
            if (failure != DecodeError::NotRecognised) {
                return feed.Finish(failure);
            }
        }
    } catch (const std::bad_alloc&) {
        // Within the limits, yet more than this process may have: refused like any other picture.
        return DecodeError::OutOfMemory;
    }
    return DecodeError::NotRecognised;
}

template <decode_detail::Decoder Format>
DecodeResult DecodeOne(std::span<const std::uint8_t> bytes, RowObserver* observer) {
    PictureBytes source(bytes);
    constexpr std::array<decode_detail::Decoder, 1> Only = {Format};
    return DecodeWith(Only, source, observer);
}

}  // namespace

namespace {

constexpr std::string_view BmpExtensions[] = {".bmp", ".dib"};
constexpr std::string_view JpegExtensions[] = {".jpg", ".jpeg", ".jpe", ".jfif"};
constexpr std::string_view TgaExtensions[] = {".tga"};
constexpr std::string_view PngExtensions[] = {".png"};
constexpr std::string_view TiffExtensions[] = {".tif", ".tiff"};

struct FormatDecoder {
    PictureFormat Format;
    decode_detail::Decoder Decode;
};

// The decoders in the order they are tried. TGA has no signature, so it must come after the formats that have one
// and that it could never claim. What each does with its bytes and rows: ModesTable (decoder_modes.h).
constexpr std::array<FormatDecoder, 5> DecoderTable = {{
    {{"BMP", BmpExtensions}, decode_detail::DecodeBmp},
    {{"JPEG", JpegExtensions}, decode_detail::DecodeJpeg},
    {{"TGA", TgaExtensions}, decode_detail::DecodeTga},
    {{"PNG", PngExtensions}, decode_detail::DecodePng},
    {{"TIFF", TiffExtensions}, decode_detail::DecodeTiff},
}};

template <typename Field, typename Pick>
constexpr auto EachOf(Pick pick) {
    std::array<Field, DecoderTable.size()> fields{};
    for (std::size_t i = 0; i < DecoderTable.size(); ++i) {
        fields[i] = pick(DecoderTable[i]);
    }
    return fields;
}

constexpr auto Formats = EachOf<PictureFormat>([](const FormatDecoder& entry) { return entry.Format; });
constexpr auto Decoders = EachOf<decode_detail::Decoder>([](const FormatDecoder& entry) { return entry.Decode; });

}  // namespace

std::span<const PictureFormat> PictureFormats() { return Formats; }

std::string PictureFormatNames() {
    std::string names;
    for (std::size_t i = 0; i < Formats.size(); ++i) {
        names += i == 0 ? "" : i + 1 == Formats.size() ? " or " : ", ";
        names += Formats[i].Name;
    }
    return names;
}

DecodeResult DecodePicture(PictureBytes& bytes, RowObserver* observer) { return DecodeWith(Decoders, bytes, observer); }

DecodeResult DecodePicture(std::span<const std::uint8_t> bytes, RowObserver* observer) {
    PictureBytes source(bytes);
    return DecodePicture(source, observer);
}
DecodeResult DecodeBmp(std::span<const std::uint8_t> bytes, RowObserver* observer) {
    return DecodeOne<decode_detail::DecodeBmp>(bytes, observer);
}
DecodeResult DecodeJpeg(std::span<const std::uint8_t> bytes, RowObserver* observer) {
    return DecodeOne<decode_detail::DecodeJpeg>(bytes, observer);
}
DecodeResult DecodeTga(std::span<const std::uint8_t> bytes, RowObserver* observer) {
    return DecodeOne<decode_detail::DecodeTga>(bytes, observer);
}
DecodeResult DecodePng(std::span<const std::uint8_t> bytes, RowObserver* observer) {
    return DecodeOne<decode_detail::DecodePng>(bytes, observer);
}
DecodeResult DecodeTiff(std::span<const std::uint8_t> bytes, RowObserver* observer) {
    return DecodeOne<decode_detail::DecodeTiff>(bytes, observer);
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

void DropAlpha(ColourValue* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        pixels[i] &= ColourMask;
    }
}

}  // namespace decode_detail

}  // namespace clipmill
