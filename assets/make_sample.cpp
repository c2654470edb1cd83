// Generates assets/sample.png: a 384 x 256 sheet of small character figures, one per 32 x 32 cell, 12 across
// and 8 down, on plain green, as an 8-bit indexed PNG whose 36 palette entries are all used; entry 0 is black
// and fully transparent. Run: cmake --build --preset release --target make_sample && build/release/assets/make_sample
// assets/sample.png
#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int Width = 384;
constexpr int Height = 256;
constexpr int Cell = 32;

struct Rgb {
    std::uint8_t R, G, B;
};

// 0 outline (transparent black), 1 background green, 2-7 skin, 8-15 hair, 16-27 clothes, 28-35 details.
constexpr std::array<Rgb, 36> Palette = {{
    {0, 0, 0},       {56, 168, 72},   {255, 219, 172}, {241, 194, 125}, {224, 172, 105}, {198, 134, 66},
    {141, 85, 36},   {255, 205, 210}, {40, 26, 13},    {94, 58, 30},    {170, 110, 40},  {230, 200, 90},
    {200, 60, 30},   {120, 120, 130}, {250, 250, 240}, {60, 60, 160},   {200, 30, 40},   {30, 80, 200},
    {240, 200, 20},  {120, 40, 160},  {250, 130, 20},  {20, 150, 150},  {230, 90, 160},  {90, 60, 40},
    {40, 40, 50},    {160, 200, 240}, {110, 160, 60},  {180, 180, 190}, {255, 255, 255}, {255, 80, 80},
    {100, 220, 255}, {255, 240, 120}, {150, 75, 0},    {210, 210, 60},  {80, 40, 120},   {20, 100, 40},
}};

using Sheet = std::vector<std::uint8_t>;

void Fill(Sheet& sheet, int x0, int y0, int w, int h, std::uint8_t index) {
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            if (x >= 0 && y >= 0 && x < Width && y < Height) {
                sheet[static_cast<std::size_t>(y * Width + x)] = index;
            }
        }
    }
}

// Filled box with a one-pixel outline in entry 0.
void Box(Sheet& sheet, int x0, int y0, int w, int h, std::uint8_t index) {
    Fill(sheet, x0, y0, w, h, 0);
    Fill(sheet, x0 + 1, y0 + 1, w - 2, h - 2, index);
}

void Figure(Sheet& sheet, int cellX, int cellY, int n) {
    const int x = cellX * Cell;
    const int y = cellY * Cell;
    const auto skin = static_cast<std::uint8_t>(2 + n % 6);
    const auto hair = static_cast<std::uint8_t>(8 + (n / 2) % 8);
    const auto shirt = static_cast<std::uint8_t>(16 + n % 12);
    const auto legs = static_cast<std::uint8_t>(16 + (n * 5 + 3) % 12);
    const auto detail = static_cast<std::uint8_t>(28 + n % 8);
    const auto shoes = static_cast<std::uint8_t>(28 + (n + 3) % 8);
    const int lean = (n % 3) - 1;  // a little variety in pose

    Box(sheet, x + 10, y + 3, 12, 11, skin);          // head
    Fill(sheet, x + 11, y + 3, 10, 3 + n % 2, hair);  // hair
    Fill(sheet, x + 13, y + 8, 2, 2, 0);              // eyes
    Fill(sheet, x + 18, y + 8, 2, 2, 0);
    Fill(sheet, x + 14, y + 11, 4, 1, detail);     // mouth
    Box(sheet, x + 9, y + 14, 14, 9, shirt);       // body
    Fill(sheet, x + 15, y + 16, 2, 2, detail);     // badge
    Box(sheet, x + 5 + lean, y + 15, 4, 7, skin);  // arms
    Box(sheet, x + 23 - lean, y + 15, 4, 7, skin);
    Box(sheet, x + 10, y + 23, 5, 6, legs);  // legs
    Box(sheet, x + 17, y + 23, 5, 6, legs);
    Fill(sheet, x + 9, y + 28, 7, 2, shoes);  // shoes
    Fill(sheet, x + 16, y + 28, 7, 2, shoes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUTPUT.png\n");
        return 2;
    }
    Sheet sheet(static_cast<std::size_t>(Width * Height), 1);
    for (int cy = 0; cy < Height / Cell; ++cy) {
        for (int cx = 0; cx < Width / Cell; ++cx) {
            Figure(sheet, cx, cy, cy * (Width / Cell) + cx);
        }
    }

    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        std::fclose(file);
        return 1;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, Width, Height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::array<png_color, 36> colours{};
    for (std::size_t i = 0; i < Palette.size(); ++i) {
        colours[i] = png_color{Palette[i].R, Palette[i].G, Palette[i].B};
    }
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    png_byte alpha[1] = {0};
    png_set_tRNS(png, info, alpha, 1, nullptr);
    png_write_info(png, info);
    for (int y = 0; y < Height; ++y) {
        png_write_row(png, &sheet[static_cast<std::size_t>(y * Width)]);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return 0;
}
