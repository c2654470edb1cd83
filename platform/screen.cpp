#include "platform/screen.h"

#include <algorithm>
#include <cstring>

#include "platform/font.h"

namespace clipmill {

namespace {

ColourValue Mix(ColourValue under, ColourValue tint, int intensity) {
    if (intensity >= 255) {
        return tint;
    }
    const int keep = 255 - intensity;
    auto channel = [&](int a, int b) { return (a * keep + b * intensity + 127) / 255; };
    return MakeColour(channel(Red(under), Red(tint)), channel(Green(under), Green(tint)),
                      channel(Blue(under), Blue(tint)));
}

}  // namespace

Screen::Screen(int width, int height) : Buffer_(Picture::Filled(width, height, Black)) {}

void Screen::Clear(ColourValue colour) { std::fill(Buffer_.Pixels.begin(), Buffer_.Pixels.end(), colour); }

void Screen::DrawOpaque(const Picture& sprite, int x, int y) {
    if (sprite.Empty()) {
        return;
    }
    // 64-bit bounds so that positions near the int limits cannot overflow.
    const std::int64_t left = std::max<std::int64_t>(x, 0);
    const std::int64_t top = std::max<std::int64_t>(y, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + sprite.Width, Width());
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + sprite.Height, Height());
    if (left >= right || top >= bottom) {
        return;
    }
    const auto count = static_cast<std::size_t>(right - left);
    for (std::int64_t row = top; row < bottom; ++row) {
        const ColourValue* from = sprite.Pixels.data() +
                                  static_cast<std::size_t>(row - y) * static_cast<std::size_t>(sprite.Width) +
                                  static_cast<std::size_t>(left - x);
        std::memcpy(&Buffer_.At(static_cast<int>(left), static_cast<int>(row)), from, count * sizeof(ColourValue));
    }
}

void Screen::DrawTinted(const Picture& sprite, int x, int y, int displayWidth, int displayHeight,
                        ColourValue transparent, ColourValue tint, int intensity) {
    if (sprite.Empty() || displayWidth <= 0 || displayHeight <= 0 || intensity <= 0) {
        return;
    }
    const std::int64_t left = std::max<std::int64_t>(x, 0);
    const std::int64_t top = std::max<std::int64_t>(y, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + displayWidth, Width());
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + displayHeight, Height());
    for (std::int64_t row = top; row < bottom; ++row) {
        const auto sy = static_cast<int>(NearestSourceIndex(row - y, sprite.Height, displayHeight));
        for (std::int64_t col = left; col < right; ++col) {
            const auto sx = static_cast<int>(NearestSourceIndex(col - x, sprite.Width, displayWidth));
            const ColourValue source = sprite.At(sx, sy);
            if (source == transparent) {
                continue;
            }
            ColourValue& target = Buffer_.At(static_cast<int>(col), static_cast<int>(row));
            target = Mix(source, tint, intensity);
        }
    }
}

void Screen::DrawText(int x, int y, std::string_view text, ColourValue front, ColourValue back) {
    std::int64_t penX = x;
    for (char c : text) {
        const auto& glyph = Glyph(c);
        for (int gy = 0; gy < GlyphHeight; ++gy) {
            const std::int64_t row = std::int64_t{y} + gy;
            if (row < 0 || row >= Height()) {
                continue;
            }
            for (int gx = 0; gx < GlyphWidth; ++gx) {
                const std::int64_t col = penX + gx;
                if (col < 0 || col >= Width()) {
                    continue;
                }
                const bool ink = ((glyph[static_cast<std::size_t>(gy)] >> (7 - gx)) & 1U) != 0;
                Buffer_.At(static_cast<int>(col), static_cast<int>(row)) = ink ? front : back;
            }
        }
        penX += GlyphWidth;
    }
}

}  // namespace clipmill
