// The regions the finder gives before any merge, rectangle for rectangle against ImageMagick's connected components
// (8-connected) of the same picture made two-coloured: every pixel that is not the background against the rest.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/decode/decode.h"
#include "selection/sprite_regions.h"
#include "tests/support/picture_writers.h"

namespace clipmill {

std::ostream& operator<<(std::ostream& out, const PixelRect& r) {
    return out << r.Width << "x" << r.Height << "+" << r.X << "+" << r.Y;
}

namespace {

namespace fs = std::filesystem;

constexpr ColourValue Background = MakeColour(0, 160, 0);

bool Before(const PixelRect& a, const PixelRect& b) {
    return std::tie(a.Y, a.X, a.Width, a.Height) < std::tie(b.Y, b.X, b.Width, b.Height);
}

std::string Hex(ColourValue v) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", Red(v), Green(v), Blue(v));
    return text;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// ImageMagick's components of the pixels that are not `background`, read from its verbose listing.
std::vector<PixelRect> ImageMagickRegions(const std::string& path, ColourValue background) {
    // The marked pixels are white, the rest black, or the other way round when the background is white itself.
    const bool whiteBackground = background == MakeColour(255, 255, 255);
    const std::string mark = whiteBackground ? "black" : "white";
    const std::string rest = whiteBackground ? "white" : "black";
    const std::string command = "convert " + Quoted(path) + " -alpha off -fill " + mark + " +opaque '" +
                                Hex(background) + "' -fill " + rest + " -opaque '" + Hex(background) +
                                "' -define connected-components:verbose=true -connected-components 8 null: 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    std::string listing;
    for (char buffer[4096]; pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr;) {
        listing += buffer;
    }
    EXPECT_EQ(pipe != nullptr ? pclose(pipe) : -1, 0) << command << "\n" << listing;
    std::vector<PixelRect> regions;
    std::istringstream lines(listing);
    for (std::string text; std::getline(lines, text);) {
        int id = 0, w = 0, h = 0, x = 0, y = 0, area = 0;
        char colour[64] = {};
        // "  id: WxH+X+Y centroid area colour"
        if (std::sscanf(text.c_str(), " %d: %dx%d+%d+%d %*s %d %63s", &id, &w, &h, &x, &y, &area, colour) != 7) {
            continue;
        }
        // srgb(255,255,255), gray(255) or white against srgb(0,0,0), gray(0) or black.
        const std::string name = colour;
        const bool white = name.find("255") != std::string::npos || name == "white";
        if (white == (mark == "white")) {
            regions.push_back({x, y, w, h});
        }
    }
    EXPECT_NE(listing.find("Objects"), std::string::npos) << listing;
    std::sort(regions.begin(), regions.end(), Before);
    return regions;
}

Picture Decoded(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    DecodeResult result = DecodePicture(bytes);
    EXPECT_TRUE(std::holds_alternative<Picture>(result)) << path;
    return std::holds_alternative<Picture>(result) ? std::get<Picture>(std::move(result)) : Picture{};
}

void ExpectSameRegions(const std::string& path, std::size_t atLeast) {
    SCOPED_TRACE(path);
    const Picture picture = Decoded(path);
    const ColourValue background = BorderBackground(picture);
    const std::vector<PixelRect> ours = FindRegions(picture, background);
    EXPECT_GE(ours.size(), atLeast);
    EXPECT_EQ(ours, ImageMagickRegions(path, background));
}

class Sheet {
public:
    Sheet(int width, int height) : Picture_(Picture::Filled(width, height, Background)) {}
    void Fill(int x, int y, int w, int h, ColourValue colour) {
        for (int row = y; row < y + h; ++row) {
            for (int column = x; column < x + w; ++column) {
                if (Picture_.Contains(column, row)) {
                    Picture_.At(column, row) = colour;
                }
            }
        }
    }
    Picture& Pixels() { return Picture_; }
    std::string Write(const std::string& name) const {
        std::vector<std::uint8_t> samples;
        for (const ColourValue v : Picture_.Pixels) {
            samples.insert(samples.end(), {static_cast<std::uint8_t>(Red(v)), static_cast<std::uint8_t>(Green(v)),
                                           static_cast<std::uint8_t>(Blue(v))});
        }
        const auto bytes = WritePng(PngShape{.Width = Picture_.Width, .Height = Picture_.Height}, samples);
        const std::string path = (fs::path(::testing::TempDir()) / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    Picture Picture_;
};

TEST(RegionConformance, RandomShapes) {
    std::mt19937 random(8);
    for (int round = 0; round < 6; ++round) {
        Sheet sheet(240, 160);
        // Random walks of many colours, some crossing each other or the border.
        for (int shape = 0; shape < 40; ++shape) {
            int x = static_cast<int>(random() % 240);
            int y = static_cast<int>(random() % 160);
            const ColourValue colour = MakeColour(static_cast<int>(random() % 200) + 55,
                                                  static_cast<int>(random() % 80), static_cast<int>(random() % 256));
            for (int step = static_cast<int>(random() % 120); step > 0; --step) {
                sheet.Fill(x, y, 1 + static_cast<int>(random() % 2), 1, colour);
                x += static_cast<int>(random() % 3) - 1;
                y += static_cast<int>(random() % 3) - 1;
            }
        }
        ExpectSameRegions(sheet.Write("random" + std::to_string(round) + ".png"), 10);
    }
}

TEST(RegionConformance, GapsTouchingLargeAndHoles) {
    Sheet sheet(200, 120);
    constexpr ColourValue Red = MakeColour(220, 30, 30);
    constexpr ColourValue Blue = MakeColour(30, 30, 220);
    constexpr ColourValue White = MakeColour(255, 255, 255);
    // Gaps of exactly one pixel: beside, below, and on the diagonal, where a corner would join them.
    sheet.Fill(2, 2, 10, 10, Red);
    sheet.Fill(13, 2, 10, 10, Blue);
    sheet.Fill(2, 13, 10, 10, Blue);
    sheet.Fill(13, 13, 3, 3, Red);  // one pixel off all three on the diagonal, across and down
    sheet.Fill(24, 24, 3, 3, Red);
    sheet.Fill(27, 27, 2, 2, Blue);  // touching the one before at a corner only
    // Sprites that touch side by side.
    sheet.Fill(40, 2, 12, 12, Red);
    sheet.Fill(52, 5, 12, 12, White);
    // Larger than 35, and a long thin one.
    sheet.Fill(70, 2, 50, 40, Blue);
    sheet.Fill(2, 60, 190, 1, Red);
    // Holes: a ring with a sprite inside its hole and a ring with an empty one.
    sheet.Fill(130, 10, 30, 30, Red);
    sheet.Fill(134, 14, 22, 22, Background);
    sheet.Fill(140, 20, 5, 5, White);
    sheet.Fill(165, 70, 20, 20, Blue);
    sheet.Fill(170, 75, 10, 10, Background);
    // Pixels on the border and in the corners.
    sheet.Fill(0, 119, 1, 1, White);
    sheet.Fill(199, 0, 1, 1, White);
    sheet.Fill(199, 50, 1, 30, Red);
    ExpectSameRegions(sheet.Write("shapes.png"), 14);
}

TEST(RegionConformance, AWhiteBackground) {
    Sheet sheet(30, 20);
    sheet.Fill(0, 0, 30, 20, MakeColour(255, 255, 255));
    sheet.Fill(3, 3, 4, 4, Background);
    sheet.Fill(8, 8, 4, 4, MakeColour(0, 0, 0));
    ExpectSameRegions(sheet.Write("white.png"), 2);
}

// Sheets from Debian's game data packages (scripts/install-deps.sh installs them for the tests): a font of 34
// indexed colours and two sheets of figures and items on transparent backgrounds, whose hidden colour is the
// background once transparency is dropped.
TEST(RegionConformance, SheetsMadeByOthers) {
    ExpectSameRegions("/usr/share/games/lbreakout2/gfx/f_small_red.png", 80);
    ExpectSameRegions("/usr/share/games/ceferino/ima/gaucho.png", 24);
    ExpectSameRegions("/usr/share/games/ceferino/ima/items.png", 10);
}

}  // namespace
}  // namespace clipmill
