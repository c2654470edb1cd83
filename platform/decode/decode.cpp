#include <array>
#include <new>
#include <optional>

#include "platform/decode/decode.h"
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
