#pragma once

#include <array>
#include <cstdint>

namespace clipmill {

constexpr int GlyphWidth = 8;
constexpr int GlyphHeight = 16;

// One byte per row, top row first; bit 7 is the leftmost pixel. Codes outside 32..126 give '?'.
const std::array<std::uint8_t, GlyphHeight>& Glyph(char c);

}  // namespace clipmill
