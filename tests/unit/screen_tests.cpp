#include <gtest/gtest.h>

#include <string>

#include "platform/font.h"
#include "platform/screen.h"

namespace clipmill {
namespace {

constexpr ColourValue Grey = MakeColour(9, 9, 9);
constexpr ColourValue Navy = MakeColour(0, 0, 255);
constexpr ColourValue Yellow = MakeColour(255, 255, 0);

// A picture whose every pixel is distinct, so any misplaced copy shows.
Picture Numbered(int width, int height) {
    Picture p = Picture::Filled(width, height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            p.At(x, y) = MakeColour(x + 1, y + 1, 7);
        }
    }
    return p;
}

TEST(ScreenTest, ClearFillsEveryPixel) {
    Screen screen(5, 4);
    screen.Clear(Grey);
    for (ColourValue v : screen.Pixels().Pixels) {
        EXPECT_EQ(v, Grey);
    }
}

TEST(ScreenTest, OpaqueBlitIsExactAndClippedAtEveryEdge) {
    const Picture sprite = Numbered(4, 3);
    struct Case {
        int X, Y;
    };
    // Inside, and hanging over each of the four edges and two corners, and wholly outside.
    for (Case c : {Case{1, 1}, Case{-2, 1}, Case{1, -2}, Case{4, 1}, Case{1, 4}, Case{-3, -2}, Case{5, 4}, Case{-4, 0},
                   Case{6, 0}, Case{0, 6}, Case{-100000, 3}}) {
        Screen screen(6, 6);
        screen.Clear(Grey);
        screen.DrawOpaque(sprite, c.X, c.Y);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 6; ++x) {
                const int sx = x - c.X;
                const int sy = y - c.Y;
                const ColourValue want = sprite.Contains(sx, sy) ? sprite.At(sx, sy) : Grey;
                ASSERT_EQ(screen.Pixel(x, y), want) << "at " << x << "," << y << " blit at " << c.X << "," << c.Y;
            }
        }
    }
}

TEST(ScreenTest, EmptySpriteDrawsNothing) {
    Screen screen(3, 3);
    screen.Clear(Grey);
    screen.DrawOpaque(Picture{}, 0, 0);
    screen.DrawTinted(Picture{}, 0, 0, 3, 3, PureRed, Black, 255);
    for (ColourValue v : screen.Pixels().Pixels) {
        EXPECT_EQ(v, Grey);
    }
}

TEST(ScreenTest, NearestSourceIndexFollowsTheHalfPixelRule) {
    // floor((i + 0.5) * S / D) for a few spans, against the formula in floating point.
    for (int source : {1, 2, 5, 16, 32, 35, 36}) {
        for (int dest : {1, 3, 16, 32, 35, 36, 70}) {
            for (int i = 0; i < dest; ++i) {
                const auto want = static_cast<std::int64_t>((i + 0.5) * source / dest);
                ASSERT_EQ(NearestSourceIndex(i, source, dest), want) << i << " " << source << " " << dest;
                ASSERT_LT(NearestSourceIndex(i, source, dest), source);
            }
        }
    }
    // A 5-pixel ring line shown over 35 pixels is 7 pixels thick.
    EXPECT_EQ(NearestSourceIndex(6, 5, 35), 0);
    EXPECT_EQ(NearestSourceIndex(7, 5, 35), 1);
    // 36 pixels shown over 16: the outermost source pixels 0 and 35 are never sampled.
    EXPECT_EQ(NearestSourceIndex(0, 36, 16), 1);
    EXPECT_EQ(NearestSourceIndex(15, 36, 16), 34);
}

TEST(ScreenTest, TintedBlitLeavesTransparentOutAndTintsTheRest) {
    Picture sprite = Picture::Filled(3, 2, PureRed);
    sprite.At(0, 0) = Navy;
    sprite.At(2, 1) = Yellow;
    Screen screen(5, 4);
    screen.Clear(Grey);
    screen.DrawTinted(sprite, 1, 1, 3, 2, PureRed, Black, 255);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            const bool drawn = (x == 1 && y == 1) || (x == 3 && y == 2);
            EXPECT_EQ(screen.Pixel(x, y), drawn ? Black : Grey) << x << "," << y;
        }
    }
}

TEST(ScreenTest, TintIntensityMixesTowardTheTint) {
    const Picture sprite = Picture::Filled(1, 1, MakeColour(200, 100, 0));
    Screen screen(1, 1);
    screen.DrawTinted(sprite, 0, 0, 1, 1, PureRed, MakeColour(0, 0, 255), 0);
    EXPECT_EQ(screen.Pixel(0, 0), Black) << "intensity 0 draws nothing";
    screen.DrawTinted(sprite, 0, 0, 1, 1, PureRed, MakeColour(0, 0, 255), 51);
    EXPECT_EQ(screen.Pixel(0, 0), MakeColour(160, 80, 51));
}

TEST(ScreenTest, StretchedBlitSamplesNearestNeighbourAndClips) {
    const Picture sprite = Numbered(3, 2);
    for (int x0 : {-4, 0, 2}) {
        Screen screen(8, 8);
        screen.Clear(Grey);
        screen.DrawTinted(sprite, x0, 1, 7, 5, Black, MakeColour(1, 2, 3), 128);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const int i = x - x0;
                const int j = y - 1;
                ColourValue want = Grey;
                if (i >= 0 && i < 7 && j >= 0 && j < 5) {
                    const ColourValue src = sprite.At(static_cast<int>(NearestSourceIndex(i, 3, 7)),
                                                      static_cast<int>(NearestSourceIndex(j, 2, 5)));
                    want = MakeColour((Red(src) * 127 + 1 * 128 + 127) / 255, (Green(src) * 127 + 2 * 128 + 127) / 255,
                                      (Blue(src) * 127 + 3 * 128 + 127) / 255);
                }
                ASSERT_EQ(screen.Pixel(x, y), want) << x << "," << y << " from " << x0;
            }
        }
    }
}

TEST(ScreenTest, TextUsesTheFontWithFrontAndBackColours) {
    Screen screen(40, 20);
    screen.Clear(Grey);
    screen.DrawText(1, 2, "Ab", Yellow, Navy);
    int front = 0;
    for (int i = 0; i < 2; ++i) {
        const auto& glyph = Glyph("Ab"[i]);
        for (int gy = 0; gy < GlyphHeight; ++gy) {
            for (int gx = 0; gx < GlyphWidth; ++gx) {
                const bool ink = ((glyph[gy] >> (7 - gx)) & 1U) != 0;
                front += ink ? 1 : 0;
                ASSERT_EQ(screen.Pixel(1 + i * GlyphWidth + gx, 2 + gy), ink ? Yellow : Navy);
            }
        }
    }
    EXPECT_GT(front, 20) << "the glyphs have ink";
    EXPECT_EQ(screen.Pixel(0, 2), Grey);
    EXPECT_EQ(screen.Pixel(17, 2), Grey);
    EXPECT_EQ(screen.Pixel(1, 1), Grey);
    // Text that runs off the screen is clipped, not wrapped.
    screen.DrawText(35, 15, "Bouton Gauche", Yellow, Navy);
    screen.DrawText(-20, -10, "\xc3\xa9?", Yellow, Navy);
}

TEST(ScreenTest, FontGivesDistinctGlyphsAndAQuestionMarkForOthers) {
    EXPECT_NE(Glyph('B'), Glyph('G'));
    EXPECT_EQ(Glyph('\x01'), Glyph('?'));
    EXPECT_EQ(Glyph('\xe9'), Glyph('?'));
    const std::array<std::uint8_t, GlyphHeight> blank{};
    EXPECT_EQ(Glyph(' '), blank);
}

}  // namespace
}  // namespace clipmill
