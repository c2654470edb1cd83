#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/picture.h"

namespace clipmill {

// Source pixel shown by destination pixel i when `source` pixels span `dest` pixels:
// floor((i + 0.5) * source / dest), exactly, in integers.
constexpr std::int64_t NearestSourceIndex(std::int64_t i, std::int64_t source, std::int64_t dest) {
    return ((2 * i + 1) * source) / (2 * dest);
}

// The software 2D screen: a pixel buffer with exact blits, clipped at every edge.
class Screen {
public:
    Screen(int width, int height);

    [[nodiscard]] int Width() const { return Buffer_.Width; }
    [[nodiscard]] int Height() const { return Buffer_.Height; }
    [[nodiscard]] const Picture& Pixels() const { return Buffer_; }
    [[nodiscard]] ColourValue Pixel(int x, int y) const { return Buffer_.At(x, y); }

    void Clear(ColourValue colour);
    void DrawOpaque(const Picture& sprite, int x, int y);
    // Draws the sprite stretched to displayWidth x displayHeight (nearest neighbour), leaving out pixels of
    // the transparent colour; every drawn pixel becomes `tint` mixed in at intensity / 255 over the pixel's
    // own colour (255: exactly the tint).
    void DrawTinted(const Picture& sprite, int x, int y, int displayWidth, int displayHeight, ColourValue transparent,
                    ColourValue tint, int intensity);
    // Printable ASCII in the built-in 8 x 16 font; other bytes show as '?'.
    void DrawText(int x, int y, std::string_view text, ColourValue front, ColourValue back);

private:
    Picture Buffer_;
};

}  // namespace clipmill
