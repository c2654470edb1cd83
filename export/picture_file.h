#pragma once

#include <cstdint>
#include <vector>

#include "platform/picture.h"

namespace clipmill {

// The picture as an 8-bit RGB PNG file, which every decoder of the program reads back to the same pixels.
// Throws std::bad_alloc when its memory cannot be had.
std::vector<std::uint8_t> PictureFileBytes(const Picture& picture);

}  // namespace clipmill
