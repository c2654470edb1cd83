#include "platform/decode/decode.h"

#include <sys/stat.h>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <array>
#include <cstdio>
#include <memory>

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
    }
    return "Unknown";
}

DecodeResult DecodePicture(std::span<const std::uint8_t> bytes) {
    using Decoder = DecodeResult (*)(std::span<const std::uint8_t>);
    // TGA has no signature, so it must come after the formats that have one and that it could never claim.
    constexpr std::array<Decoder, 5> Decoders = {DecodeBmp, DecodeJpeg, DecodeTga, DecodePng, DecodeTiff};
    for (Decoder decoder : Decoders) {
        DecodeResult result = decoder(bytes);
        const DecodeError* error = std::get_if<DecodeError>(&result);
        if (error == nullptr || *error != DecodeError::NotRecognised) {
            return result;
        }
    }
    return DecodeError::NotRecognised;
}

std::variant<std::vector<std::uint8_t>, DecodeError> ReadPictureFile(const std::string& path) {
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return DecodeError::CannotRead;
    }
    struct stat info {};
    if (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
        return DecodeError::CannotRead;
    }
    if (info.st_size > MaxPictureFileBytes) {
        return DecodeError::TooLarge;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (got != bytes.size()) {
        return DecodeError::CannotRead;
    }
    // The file may have grown since fstat; a picture file that changes while we read it is not worth chasing.
    return bytes;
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

void ReservePicture(Picture& picture, std::int32_t width, std::int32_t height) {
    picture.Width = width;
    picture.Height = height;
    picture.Pixels.clear();
    picture.Pixels.shrink_to_fit();
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    picture.Pixels.reserve(count);
#ifdef __linux__
    // A large picture is fresh memory that every row faults in; 2 MiB pages fault 512 times less often, which
    // is most of the cost of decoding a large uncompressed picture.
    constexpr std::uintptr_t HugePage = 2U * 1024 * 1024;
    const auto begin = reinterpret_cast<std::uintptr_t>(picture.Pixels.data());
    const std::uintptr_t end = begin + count * sizeof(ColourValue);
    const std::uintptr_t alignedBegin = (begin + HugePage - 1) & ~(HugePage - 1);
    const std::uintptr_t alignedEnd = end & ~(HugePage - 1);
    if (alignedEnd > alignedBegin) {
        madvise(reinterpret_cast<void*>(alignedBegin), alignedEnd - alignedBegin, MADV_HUGEPAGE);
    }
#endif
}

ColourValue* AppendRow(Picture& picture) {
    const std::size_t at = picture.Pixels.size();
    picture.Pixels.resize(at + static_cast<std::size_t>(picture.Width));
    return picture.Pixels.data() + at;
}

}  // namespace decode_detail

}  // namespace clipmill
