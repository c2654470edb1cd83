#pragma once

// Helpers shared by the format decoders; not part of the public decoding interface.

#include <cstddef>
#include <cstdint>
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

// TooLarge unless both sides are 1..MaxPictureSide and the area is within MaxPicturePixels; Corrupt for a side < 1.
std::optional<DecodeError> CheckPictureSize(std::int64_t width, std::int64_t height);

// Sets the sides and allocates every pixel (black); the caller has checked the size.
void AllocatePicture(Picture& picture, std::int32_t width, std::int32_t height);

// Sets the sides and reserves room without touching it, so that a file that declares a huge picture but
// holds little data costs memory only for the rows it really delivers, appended with AppendRow from the top.
void ReservePicture(Picture& picture, std::int32_t width, std::int32_t height);

// The next row down, to be filled by the caller; within the reserved room, so earlier rows never move.
ColourValue* AppendRow(Picture& picture);

}  // namespace clipmill::decode_detail
