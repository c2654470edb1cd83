#pragma once

// What each decoder does with its bytes and its rows, said once: RowFeed holds every decode to its row, and the
// tests and the README read it from here.

#include <array>
#include <cstddef>
#include <string_view>

namespace clipmill {

// The ways a format is stored that read or hand on differently.
enum class Variant {
    Bmp,                          // uncompressed, bit fields included
    BmpRunLength,                 // RLE4 and RLE8
    Tga,                          // uncompressed, colour-mapped included
    TgaRunLengthTopDown,          // run-length, rows stored from the top
    TgaRunLengthBottomUp,         // run-length, rows stored from the bottom
    Png,                          // stored row by row
    PngInterlaced,                //
    Jpeg,                         // baseline, progressive, arithmetic, grey, CMYK
    Tiff,                         // stored top-left, in strips or compressed tiles
    TiffTurned,                   // any other orientation, turned once the picture is whole
    TiffUncompressedTiles,        // top-left
    TiffUncompressedTilesTurned,  //
};

// How the file's bytes are read.
enum class Reading {
    AsItGoes,  // as the decoder or its library reaches them: a decode that stops early has read little
    Whole,     // all of them before the first row is decoded
};

// When the observer sees the rows.
enum class HandingOn {
    PerRow,   // each row as soon as it is written
    PerBand,  // a first band of a few rows as soon as it is read, then the rest
    AtEnd,    // the whole picture once it is decoded
};

struct DecoderModes {
    Variant Which;
    std::string_view Name;
    Reading Reads;
    HandingOn HandsOn;
    // Writes its rows into two rows of memory, taking turns, for an observer that does not need the picture.
    bool MayUseRing;
};

inline constexpr std::array<DecoderModes, 12> ModesTable = {{
    // Rows are found at their place in the file, converted and handed on one by one.
    {Variant::Bmp, "BMP", Reading::AsItGoes, HandingOn::PerRow, true},
    // Runs give no row's place before the rows above it are read; runs that skip pixels leave them black.
    {Variant::BmpRunLength, "BMP run-length", Reading::Whole, HandingOn::AtEnd, false},
    {Variant::Tga, "TGA", Reading::AsItGoes, HandingOn::PerRow, true},
    {Variant::TgaRunLengthTopDown, "TGA run-length, top-down", Reading::Whole, HandingOn::PerRow, true},
    // The first row decoded is the picture's last.
    {Variant::TgaRunLengthBottomUp, "TGA run-length, bottom-up", Reading::Whole, HandingOn::AtEnd, false},
    {Variant::Png, "PNG", Reading::AsItGoes, HandingOn::PerRow, true},
    // Each pass writes only some pixels of a row: a row is final only after the last pass.
    {Variant::PngInterlaced, "PNG interlaced", Reading::AsItGoes, HandingOn::AtEnd, false},
    // The scans are measured over the whole file before any is decoded.
    {Variant::Jpeg, "JPEG", Reading::Whole, HandingOn::PerRow, true},
    {Variant::Tiff, "TIFF", Reading::AsItGoes, HandingOn::PerBand, false},
    {Variant::TiffTurned, "TIFF turned", Reading::AsItGoes, HandingOn::AtEnd, false},
    // libtiff reads uncompressed tiles well only from memory.
    {Variant::TiffUncompressedTiles, "TIFF uncompressed tiles", Reading::Whole, HandingOn::PerBand, false},
    {Variant::TiffUncompressedTilesTurned, "TIFF uncompressed tiles, turned", Reading::Whole, HandingOn::AtEnd, false},
}};

constexpr const DecoderModes& ModesOf(Variant variant) { return ModesTable[static_cast<std::size_t>(variant)]; }

static_assert(
    [] {
        for (std::size_t i = 0; i < ModesTable.size(); ++i) {
            if (static_cast<std::size_t>(ModesTable[i].Which) != i) {
                return false;
            }
        }
        return true;
    }(),
    "ModesTable lists the variants in their order");

}  // namespace clipmill
