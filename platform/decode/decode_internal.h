#pragma once

// Helpers shared by the format decoders; not part of the public decoding interface.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>

#include "platform/decode/decode.h"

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
// ColourValues.
inline void DropAlpha(ColourValue* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        pixels[i] &= ColourMask;
    }
}

// Marks a palette or colour map slot the file does not define, so that an index past what it defines shows after
// decoding; no decoded colour has bits 24-31 set.
constexpr ColourValue UndefinedEntry = 0xFF000000U;

// The format decoders behind DecodePicture and the public ones of the same names: each ensures the bytes it reads.
DecodeResult DecodeBmp(PictureBytes& bytes, RowObserver* observer);
DecodeResult DecodeJpeg(PictureBytes& bytes, RowObserver* observer);
DecodeResult DecodeTga(PictureBytes& bytes, RowObserver* observer);
DecodeResult DecodePng(PictureBytes& bytes, RowObserver* observer);
DecodeResult DecodeTiff(PictureBytes& bytes, RowObserver* observer);

// TooLarge unless both sides are 1..MaxPictureSide and the area is within MaxPicturePixels; Corrupt for a side < 1.
std::optional<DecodeError> CheckPictureSize(std::int64_t width, std::int64_t height);

// Sets the sides and allocates every pixel (black); the caller has checked the size.
void AllocatePicture(Picture& picture, std::int32_t width, std::int32_t height);

// The same without clearing the pixels, for a decoder that writes every one of them or fails.
void SizePicture(Picture& picture, std::int32_t width, std::int32_t height);

// Hands a decoder's finished rows on to the observer, each once. A decoder that finishes rows top to bottom calls
// Upto as it goes and stops when it answers false; Finish hands on whatever is left once the picture is whole.
class RowFeed {
public:
    explicit RowFeed(RowObserver* observer) : Observer_(observer) {}

    // Hands on rows [already handed on, rows); false once the observer has asked to stop.
    bool Upto(const Picture& picture, std::int32_t rows);

    // For a decoder that writes its rows top to bottom, each into Row(y) and handed on with Upto(y + 1) before the
    // next is begun: sizes the picture, without clearing it, to hold them all, or only the rows in flight (a
    // ring of two, the one written and the one the observer may look back at) when the observer does not need the
    // picture.
    void SizeRowByRow(Picture& picture, std::int32_t width, std::int32_t height);
    [[nodiscard]] ColourValue* Row(Picture& picture, std::int32_t y) const {
        return picture.Pixels.data() + RowStart(picture, y);
    }

    // The decoder's result, held to the picture's invariant, with every row handed on; Stopped if the observer
    // asked to stop at any point. For an observer that does not need the picture, its pixels are let go.
    DecodeResult Finish(DecodeResult result);

private:
    static constexpr std::int32_t RingRows = 2;

    [[nodiscard]] std::size_t RowStart(const Picture& picture, std::int32_t y) const {
        const std::int32_t slot = Ring_ ? y % RingRows : y;
        return static_cast<std::size_t>(slot) * static_cast<std::size_t>(picture.Width);
    }

    RowObserver* Observer_;
    std::int32_t Fed_ = 0;
    bool Ring_ = false;
    bool Stopped_ = false;
};

// Sets the sides and reserves room without touching it, so that a file that declares a huge picture but
// holds little data costs memory only for the rows it really delivers, appended with AppendRow from the top.
void ReservePicture(Picture& picture, std::int32_t width, std::int32_t height);

// The next row down, to be filled by the caller; within the reserved room, so earlier rows never move.
ColourValue* AppendRow(Picture& picture);

// Yields convert(0), convert(1), ... so that a vector can be extended with converted pixels in one pass, without
// zero-filling them first.
template <typename Convert>
class ConvertingIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = ColourValue;
    using difference_type = std::ptrdiff_t;
    using pointer = const ColourValue*;
    using reference = ColourValue;

    ConvertingIterator(const Convert* convert, std::ptrdiff_t index) : convert_(convert), index_(index) {}
    ColourValue operator*() const { return (*convert_)(index_); }
    ColourValue operator[](std::ptrdiff_t n) const { return (*convert_)(index_ + n); }
    ConvertingIterator& operator++() {
        ++index_;
        return *this;
    }
    ConvertingIterator operator++(int) {
        ConvertingIterator old = *this;
        ++index_;
        return old;
    }
    ConvertingIterator& operator--() {
        --index_;
        return *this;
    }
    ConvertingIterator& operator+=(std::ptrdiff_t n) {
        index_ += n;
        return *this;
    }
    ConvertingIterator operator+(std::ptrdiff_t n) const { return {convert_, index_ + n}; }
    std::ptrdiff_t operator-(const ConvertingIterator& other) const { return index_ - other.index_; }
    bool operator==(const ConvertingIterator& other) const { return index_ == other.index_; }
    bool operator!=(const ConvertingIterator& other) const { return index_ != other.index_; }
    bool operator<(const ConvertingIterator& other) const { return index_ < other.index_; }

private:
    const Convert* convert_;
    std::ptrdiff_t index_;
};

// Appends `count` pixels, pixel i being convert(i); the caller has reserved the room.
template <typename Convert>
void AppendConverted(Picture& picture, std::size_t count, const Convert& convert) {
    picture.Pixels.insert(picture.Pixels.end(), ConvertingIterator<Convert>(&convert, 0),
                          ConvertingIterator<Convert>(&convert, static_cast<std::ptrdiff_t>(count)));
}

}  // namespace clipmill::decode_detail
