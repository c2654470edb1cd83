#pragma once

// Test pictures written in memory through the format libraries, for the decoder tests and the benchmarks.
// Samples are given packed as the format stores them: rows one after the other, each row as many bytes as its
// pixels need (rounded up to a whole byte), no padding between rows. A shape or sample buffer the library
// refuses throws std::runtime_error: such a picture is a broken test, never a case to decode.

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <tiffio.h>

#include <cstdint>
#include <vector>

#include "platform/picture.h"

namespace clipmill {

struct PngShape {
    int Width = 1;
    int Height = 1;
    int BitDepth = 8;
    int ColourType = PNG_COLOR_TYPE_RGB;
    bool Interlaced = false;  // Adam7
    std::vector<png_color> Palette = {};
    std::vector<png_byte> Transparency = {};  // tRNS alpha of the first palette entries
    bool SrgbChunk = false;                   // as image editors and libpng's simplified writer add
};

std::vector<std::uint8_t> WritePng(const PngShape& shape, const std::vector<std::uint8_t>& samples);
// An 8-bit RGB PNG of these pixels, row by row.
std::vector<std::uint8_t> WriteRgbPng(int width, int height, const std::vector<ColourValue>& pixels);

struct JpegShape {
    int Width = 1;
    int Height = 1;
    int Components = 3;
    J_COLOR_SPACE ColourSpace = JCS_RGB;
    int Quality = 100;
    bool Progressive = false;
};

std::vector<std::uint8_t> WriteJpeg(const JpegShape& shape, const std::vector<std::uint8_t>& samples);

// ORIENTATION_* values start at 1: this one leaves the tag out, which readers take as top-left.
constexpr int NoOrientationTag = 0;

// Always LZW-compressed, samples contiguous (one plane).
struct TiffShape {
    int Width = 1;
    int Height = 1;
    int Samples = 3;
    int Bits = 8;
    int Photometric = PHOTOMETRIC_RGB;
    int ExtraSample = -1;  // EXTRASAMPLE_* of the last sample, if any
    int Orientation = ORIENTATION_TOPLEFT;
    int RowsPerStrip = 2;                       // small, so that even a small picture has several strips
    int TileSide = 0;                           // 0: strips; tiles need whole bytes per pixel
    std::vector<std::uint16_t> ColourMap = {};  // red, then green, then blue entries
};

std::vector<std::uint8_t> WriteTiff(const TiffShape& shape, const std::vector<std::uint8_t>& samples);

}  // namespace clipmill
