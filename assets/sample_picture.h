#pragma once

#include <cstdint>
#include <span>

namespace clipmill {

// The PNG bytes of the sample picture carried by the program (384 x 256, 36 indexed colours).
std::span<const std::uint8_t> SamplePicturePng();

}  // namespace clipmill
