// Small pictures built byte by byte (BMP, TGA) or written with the format libraries (PNG, JPEG, TIFF), one for each
// tricky path of the decoders.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/decode/decode.h"
#include "tests/support/bmp_tga_writers.h"
#include "tests/support/picture_writers.h"

namespace clipmill {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Expected colours are written red, green, blue, while the BMP and 24-bit TGA test data below
// stores blue first: the bytes 0, 0, 255 in a stored row are PureRed, and 255, 0, 0 are PureBlue.
constexpr ColourValue White = MakeColour(255, 255, 255);
constexpr ColourValue PureGreen = MakeColour(0, 255, 0);
constexpr ColourValue PureBlue = MakeColour(0, 0, 255);

// For input that must decode. A refusal is recorded as a test failure that names the error, and a
// default Picture is returned so the calling test can go on to its next case; the mismatch that
// ExpectPixels may then report follows from that first failure.
Picture Decoded(std::span<const std::uint8_t> bytes) {
    DecodeResult result = DecodePicture(bytes);
    if (auto* error = std::get_if<DecodeError>(&result)) {
        ADD_FAILURE() << "refused as " << DecodeErrorName(*error);
        return {};
    }
    // This refers into the local variant, so the return below copies the picture out before the
    // variant is destroyed.
    const Picture& picture = std::get<Picture>(result);
    // Each side is widened before the multiplication, so the product is not computed in int, where
    // two large sides could overflow.
    EXPECT_EQ(picture.Pixels.size(),
              static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Height));
    return picture;
}

// The counterpart of Decoded, for input that must be refused. If the input decodes after all, the
// failure is recorded here and CannotRead is returned. No caller of this function expects that
// value, so the caller's own comparison fails too and shows which reason was wanted.
DecodeError Refusal(const Bytes& bytes) {
    DecodeResult result = DecodePicture(bytes);
    if (auto* error = std::get_if<DecodeError>(&result)) {
        return *error;
    }
    ADD_FAILURE() << "decoded a file that should be refused";
    return DecodeError::CannotRead;
}

// Takes the expected pixels as the picture is shown: top row first, left to right. The assertions
// end only this function, not the calling test, so a loop over cases carries on after a bad one.
// The check on the pixel count must come before the loop, which indexes both lists with the same
// i.
void ExpectPixels(const Picture& picture, int width, int height, const std::vector<ColourValue>& expected) {
    ASSERT_EQ(picture.Width, width);
    ASSERT_EQ(picture.Height, height);
    ASSERT_EQ(picture.Pixels.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // A mismatch does not stop the loop, so a failure lists the wrong pixels with their column
        // and row: index 4 in a picture 3 wide is reported as pixel 1, 1.
        EXPECT_EQ(picture.Pixels[i], expected[i])
            << "pixel " << i % static_cast<std::size_t>(width) << ", " << i / static_cast<std::size_t>(width);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// BMP

TEST(BmpDecoding, TwentyFourBitRowsArePaddedAndStoredBottomUp) {
    // 3 pixels of 3 bytes make 9; each row is padded to 12.
    Bytes pixels;
    // The padding is 0xEE rather than zero so that it shows if it is taken for pixel data: with a
    // stride of 9 instead of 12, the second stored row would begin with the grey 0xEE, 0xEE, 0xEE
    // instead of white.
    PutBytes(pixels, {0, 0, 255, 0, 255, 0, 255, 0, 0, 0xEE, 0xEE, 0xEE});  // bottom row: red, green, blue
    PutBytes(pixels, {255, 255, 255, 0, 0, 0, 1, 2, 3, 0xEE, 0xEE, 0xEE});  // top row: white, black, (3, 2, 1)
    ExpectPixels(Decoded(WriteBmp({.Width = 3, .Height = 2}, pixels)), 3, 2,
                 {White, Black, MakeColour(3, 2, 1), PureRed, PureGreen, PureBlue});
}

TEST(BmpDecoding, TopDownRowsKeepTheirOrder) {
    // The negative height in the shape below is what marks the rows as stored top down. With a
    // height of 2 the same bytes would have to give blue above red. One 3-byte pixel needs one
    // byte of padding to reach 4.
    Bytes pixels;
    PutBytes(pixels, {0, 0, 255, 0});  // top row: red
    PutBytes(pixels, {255, 0, 0, 0});  // bottom row: blue
    ExpectPixels(Decoded(WriteBmp({.Width = 1, .Height = -2}, pixels)), 1, 2, {PureRed, PureBlue});
}

// The first pixel sits in the highest bits of the first byte. At 1 bit, 0b10111000 gives the
// indexes 1, 0, 1, 1, 1, and the last three bits are unused. At 2 bits, 0b01001011 gives 1, 0, 2,
// 3 and the top of the next byte gives the fifth index, 1. At 4 bits, 0x10, 0x23, 0x10 gives 1, 0,
// 2, 3, 1 again. Reading from the low bits would change the order in these three cases.
TEST(BmpDecoding, PalettedDepthsUnpackFromTheHighBits) {
    // Five pixels a row, so every depth needs row padding.
    struct Case {
        int Bits;
        std::vector<ColourValue> Palette;
        Bytes Row;
        std::vector<ColourValue> Expected;
    };
    const std::vector<ColourValue> four = {Black, PureRed, PureGreen, PureBlue};
    // The picture that the 2-, 4- and 8-bit rows share: palette indexes 1, 0, 2, 3, 1. The 1-bit
    // case has its own expectation because its palette holds only two colours.
    const std::vector<ColourValue> mixed = {PureRed, Black, PureGreen, PureBlue, PureRed};
    const Case cases[] = {
        {1, {Black, PureRed}, {0b10111000, 0, 0, 0}, {PureRed, Black, PureRed, PureRed, PureRed}},
        {2, four, {0b01001011, 0b01000000, 0, 0}, mixed},
        {4, four, {0x10, 0x23, 0x10, 0}, mixed},
        {8, four, {1, 0, 2, 3, 1, 0, 0, 0}, mixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Bits);
        ExpectPixels(Decoded(WriteBmp({.Width = 5, .Height = 1, .Bits = c.Bits, .Palette = c.Palette}, c.Row)), 5, 1,
                     c.Expected);
    }
}

TEST(BmpDecoding, PixelOffsetPointingIntoThePaletteMeansAfterIt) {
    // Some writers store the offset of the palette instead of the pixels; the declared palette says where they are.
    Bytes file =
        WriteBmp({.Width = 1, .Height = 1, .Bits = 8, .Palette = {Black, PureBlue}, .ColoursUsed = 2}, {1, 0, 0, 0});
    // Bytes 10 to 13 hold the pixel offset, low byte first. The 14-byte file header and 40-byte
    // info header end at 54, and two palette entries of 4 bytes put the pixels at 62. Reading
    // pixels from 54 would take the first palette byte, 0, as the index and give black instead of
    // blue.
    file[10] = 54;  // the palette's own offset
    ExpectPixels(Decoded(file), 1, 1, {PureBlue});
}

TEST(BmpDecoding, BitFieldsAndDefaultMasksScaleEachChannelToEightBits) {
    // 16 bits, default 5-5-5: 0x7FFF is white, 0x0001 the smallest blue step (8 after rounding 1 * 255 / 31).
    Bytes pixels555;
    // Both values share one row: two 16-bit pixels fill exactly 4 bytes, so no padding is needed
    // here or in the 5-6-5 row below.
    PutU16Le(pixels555, 0x7FFF);
    PutU16Le(pixels555, 0x0001);
    ExpectPixels(Decoded(WriteBmp({.Width = 2, .Height = 1, .Bits = 16}, pixels555)), 2, 1,
                 {White, MakeColour(0, 0, 8)});

    // 16 bits, 5-6-5 bit fields: green has 6 bits, so 0x07E0 is full green and 0x0020 is 4 (1 * 255 / 63).
    Bytes pixels565;
    // A decoder that kept the default 5-5-5 layout would read 0x0020 as a green step of 1 in 31,
    // which is 8, and not the 4 that a 6-bit field gives.
    PutU16Le(pixels565, 0x07E0);
    PutU16Le(pixels565, 0x0020);
    ExpectPixels(
        Decoded(WriteBmp({.Width = 2, .Height = 1, .Bits = 16, .Compression = 3, .Masks = {0xF800, 0x07E0, 0x001F}},
                         pixels565)),
        2, 1, {PureGreen, MakeColour(0, 4, 0)});

    // 32 bits with the channels in unusual places, in a v4 header; the alpha byte never changes the colour.
    Bytes pixels32;
    // The masks below take red from the low byte, green from the next and blue from the third, so
    // 0x00112233 is red 0x33, green 0x22, blue 0x11. In the usual 32-bit layout red and blue would
    // be the other way round. The two values differ only in the alpha byte and must give the same
    // colour.
    PutU32Le(pixels32, 0x00112233);  // alpha 0
    PutU32Le(pixels32, 0xFF112233);
    const Picture picture = Decoded(WriteBmp({.Width = 2,
                                              .Height = 1,
                                              .Bits = 32,
                                              .Compression = 3,
                                              .HeaderBytes = 108,
                                              .Masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}},
                                             pixels32));
    ExpectPixels(picture, 2, 1, {MakeColour(0x33, 0x22, 0x11), MakeColour(0x33, 0x22, 0x11)});

    // A field as wide as the whole pixel still scales into 0..255.
    Bytes wide;
    // Only blue has a mask; red and green have none and read as 0. 0x80000000 * 255 / 0xFFFFFFFF
    // is just over 127.5 and rounds to 128. The product needs about 39 bits, so scaling a field
    // this wide in 32-bit arithmetic would overflow.
    PutU32Le(wide, 0xFFFFFFFF);
    PutU32Le(wide, 0x80000000);
    ExpectPixels(
        Decoded(WriteBmp({.Width = 2, .Height = 1, .Bits = 32, .Compression = 3, .Masks = {0, 0, 0xFFFFFFFF}}, wide)),
        2, 1, {PureBlue, MakeColour(0, 0, 128)});
}

TEST(BmpDecoding, ThirtyTwoBitTransparentPixelsKeepTheirColour) {
    Bytes pixels;
    // Neither dropping the pixel to black nor multiplying its colour by the zero alpha is allowed:
    // both would lose the 30, 20, 10 that is expected.
    PutBytes(pixels, {10, 20, 30, 0});  // B, G, R, alpha 0
    ExpectPixels(Decoded(WriteBmp({.Width = 1, .Height = 1, .Bits = 32}, pixels)), 1, 1, {MakeColour(30, 20, 10)});
}

TEST(BmpDecoding, Rle8RunsAbsoluteRunsDeltasAndLineEnds) {
    const std::vector<ColourValue> palette = {Black, PureRed, PureGreen, PureBlue};
    // In the pairs below, a first byte above zero is a run length and the second a palette index.
    // A first byte of zero makes the second a command: 0 ends the line, 1 ends the bitmap, 2 is a
    // delta, and 3 or more is the length of an absolute run.
    Bytes rle;
    PutBytes(rle, {3, 1});              // bottom row: red red red
    PutBytes(rle, {0, 0});              // end of line
    // The last 0 is only padding. A decoder that failed to skip it would pair it with the 0 of the
    // delta that follows, read that as an end of line, and then take the rest of the data out of
    // step.
    PutBytes(rle, {0, 3, 2, 3, 2, 0});  // absolute run of 3 (green blue green), padded to an even length
    // The absolute run has left the position at column 3 of the middle row. Rows are stored bottom
    // up, so the next stored row is the one shown above it, and the blue run lands on column 3 of
    // the top row.
    PutBytes(rle, {0, 2, 0, 1});        // delta: down one row, same column
    PutBytes(rle, {1, 3});              // top row, column 3: blue
    PutBytes(rle, {0, 1});              // end of bitmap
    const Picture picture =
        Decoded(WriteBmp({.Width = 4, .Height = 3, .Bits = 8, .Compression = 1, .Palette = palette}, rle));
    // Skipped pixels stay black.
    ExpectPixels(picture, 4, 3,
                 {Black, Black, Black, PureBlue,          // top row: only (3, 0) was written, after the delta
                  PureGreen, PureBlue, PureGreen, Black,  // middle row
                  PureRed, PureRed, PureRed, Black});     // bottom row
    // Data that fills the last row but leaves out the closing markers has delivered every pixel.
    ExpectPixels(Decoded(WriteBmp({.Width = 2, .Height = 1, .Bits = 8, .Compression = 1, .Palette = palette}, {2, 1})),
                 2, 1, {PureRed, PureRed});
}

// Lengths count pixels, not bytes. The run of 5 repeats the nibbles of 0x12, high one first: 1, 2,
// 1, 2, 1. The absolute run of 3 takes the two bytes 0x31, 0x20 as 3, 1, 2 and leaves the last
// nibble unused; two bytes are already an even length, so no padding follows. The 5 and 3 pixels
// fill the row of 8.
TEST(BmpDecoding, Rle4AlternatesTheTwoNibbles) {
    const std::vector<ColourValue> palette = {Black, PureRed, PureGreen, PureBlue};
    Bytes rle;
    PutBytes(rle, {5, 0x12});           // red green red green red
    PutBytes(rle, {0, 3, 0x31, 0x20});  // absolute: blue red green
    PutBytes(rle, {0, 1});
    ExpectPixels(Decoded(WriteBmp({.Width = 8, .Height = 1, .Bits = 4, .Compression = 2, .Palette = palette}, rle)), 8,
                 1, {PureRed, PureGreen, PureRed, PureGreen, PureRed, PureBlue, PureRed, PureGreen});
}

TEST(BmpDecoding, CoreHeaderHasThreeBytePaletteEntries) {
    Bytes file;
    PutBytes(file, {'B', 'M'});
    PutU32Le(file, 0);
    PutU32Le(file, 0);
    // The pixel offset: 14 bytes of file header, 12 of core header and two palette entries of 3
    // bytes make 32.
    PutU32Le(file, 14 + 12 + 6);
    PutU32Le(file, 12);
    // In this header width and height are 16-bit fields, where the 40-byte header has 32-bit ones.
    // Reading them at the larger size would merge 2 and 1 into one huge width.
    PutU16Le(file, 2);  // width
    PutU16Le(file, 1);  // height
    PutU16Le(file, 1);
    PutU16Le(file, 1);                       // 1 bit
    // With 4-byte entries the second colour would be read from one byte too far on and would not
    // be blue. The pixel byte 0b01000000 then selects entry 0 followed by entry 1.
    PutBytes(file, {0, 0, 255, 255, 0, 0});  // red, blue
    PutBytes(file, {0b01000000, 0, 0, 0});
    ExpectPixels(Decoded(file), 2, 1, {PureRed, PureBlue});
}

TEST(BmpDecoding, BrokenFilesAreRefusedWithTheirReason) {
    // One padded row of a 24-bit picture 3 pixels wide. The cases with huge sides carry only these
    // 12 bytes, so expecting TooLarge rather than Truncated also requires the size to be checked
    // before the pixel data is.
    Bytes row3x1 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* Name;
        Bytes File;
        DecodeError Expected;
    };
    Bytes shortData = WriteBmp({.Width = 3, .Height = 2}, row3x1);  // second row missing
    // Index 5 with a palette of two colours is refused, not shown as black or read from whatever
    // follows the palette.
    Bytes badIndex =
        WriteBmp({.Width = 1, .Height = 1, .Bits = 8, .Palette = {Black, PureRed}, .ColoursUsed = 2}, {5, 0, 0, 0});
    const std::vector<ColourValue> palette = {Black, PureRed, PureGreen};
    const BmpShape rle8 = {.Width = 4, .Height = 3, .Bits = 8, .Compression = 1, .Palette = palette};
    const BmpShape rle4 = {.Width = 4, .Height = 3, .Bits = 4, .Compression = 2, .Palette = palette};
    // The cases pin down which reason wins. In "RLE8 rows missing" two of three rows are filled,
    // which is Truncated, while a filled last row without end markers is accepted in the RLE8 test
    // above. At 16384 x 16384 it is the area and not a side that is refused. INT32_MIN has no
    // positive 32-bit counterpart, so a plain negation would overflow before the limit is checked.
    // The mask 0x5000 has bits 14 and 12 set with a gap at 13.
    const Case cases[] = {
        {"rows missing", shortData, DecodeError::Truncated},
        // Run-length data that stops early: the missing rows would read as black, a colour the picture may lack.
        {"RLE8 rows missing", WriteBmp(rle8, {4, 1, 0, 0, 4, 2}), DecodeError::Truncated},
        {"RLE8 absolute run cut short", WriteBmp(rle8, {0, 4, 1, 2}), DecodeError::Truncated},
        {"RLE8 delta cut short", WriteBmp(rle8, {4, 1, 0, 2, 1}), DecodeError::Truncated},
        {"RLE4 rows missing", WriteBmp(rle4, {4, 0x12, 0, 0}), DecodeError::Truncated},
        {"index past the palette", badIndex, DecodeError::Corrupt},
        {"side over the limit", WriteBmp({.Width = 20000, .Height = 1}, row3x1), DecodeError::TooLarge},
        {"area over the limit", WriteBmp({.Width = 16384, .Height = 16384}, row3x1), DecodeError::TooLarge},
        {"claims 3000000 x 2000000", WriteBmp({.Width = 3000000, .Height = 2000000}, row3x1), DecodeError::TooLarge},
        {"zero width", WriteBmp({.Width = 0, .Height = 1}, row3x1), DecodeError::Corrupt},
        {"most negative height", WriteBmp({.Width = 1, .Height = INT32_MIN}, row3x1), DecodeError::TooLarge},
        {"RLE top-down", WriteBmp({.Width = 1, .Height = -1, .Bits = 8, .Compression = 1, .Palette = {Black}}, {0, 1}),
         DecodeError::Corrupt},
        {"embedded JPEG", WriteBmp({.Width = 1, .Height = 1, .Bits = 0, .Compression = 4}, row3x1),
         DecodeError::UnsupportedVariant},
        {"64 bits per pixel", WriteBmp({.Width = 1, .Height = 1, .Bits = 64}, row3x1), DecodeError::UnsupportedVariant},
        {"unknown header size", WriteBmp({.Width = 1, .Height = 1, .HeaderBytes = 66}, row3x1), DecodeError::Corrupt},
        {"non-contiguous mask",
         WriteBmp({.Width = 1, .Height = 1, .Bits = 16, .Compression = 3, .Masks = {0x5000, 0x03E0, 0x001F}},
                  {0, 0, 0, 0}),
         DecodeError::Corrupt},
        {"header cut short", Bytes{'B', 'M', 0, 0, 0, 0}, DecodeError::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Refusal(c.File), c.Expected);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// TGA

TEST(TgaDecoding, EveryOriginCornerGivesRowsTopDownLeftToRight) {
    // Stored order: first stored pixel is red, then green, blue, white.
    const Bytes stored = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
    struct Case {
        int Descriptor;
        std::vector<ColourValue> Expected;
    };
    // The stored rows are red, green and then blue, white. Right to left mirrors each row, giving
    // green, red over white, blue when the top row comes first. Right to left without the top-left
    // flag also turns the row order round, so the whole list is reversed.
    const Case cases[] = {
        {TgaTopLeft, {PureRed, PureGreen, PureBlue, White}},
        {0, {PureBlue, White, PureRed, PureGreen}},  // bottom-left: the first stored row is the bottom one
        {TgaTopLeft | TgaRightToLeft, {PureGreen, PureRed, White, PureBlue}},
        {TgaRightToLeft, {White, PureBlue, PureGreen, PureRed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Descriptor);
        ExpectPixels(Decoded(WriteTga({.ImageType = 2, .Width = 2, .Height = 2, .Bits = 24, .Descriptor = c.Descriptor},
                                      stored)),
                     2, 2, c.Expected);
    }
}

TEST(TgaDecoding, SixteenAndThirtyTwoBitPixelsKeepColourWhateverTheAlpha) {
    Bytes sixteen;
    // Both values have the top bit clear, which is the alpha bit that the descriptor below
    // declares with its low bits set to 1. They count as transparent and must still give their
    // full colour.
    PutU16Le(sixteen, 0x7FFF);
    PutU16Le(sixteen, 0x0401);  // red 1, blue 1: 8 each after rounding 1 * 255 / 31
    ExpectPixels(
        Decoded(WriteTga({.ImageType = 2, .Width = 2, .Height = 1, .Bits = 16, .Descriptor = TgaTopLeft | 1}, sixteen)),
        2, 1, {White, MakeColour(8, 0, 8)});
    const Bytes thirtyTwo = {10, 20, 30, 0};  // B, G, R, alpha 0
    ExpectPixels(Decoded(WriteTga({.ImageType = 2, .Width = 1, .Height = 1, .Bits = 32, .Descriptor = TgaTopLeft | 8},
                                  thirtyTwo)),
                 1, 1, {MakeColour(30, 20, 10)});
}

TEST(TgaDecoding, RunLengthPacketsMayCrossRowEnds) {
    Bytes rle;
    // The high bit of a packet's first byte marks a run, and the low seven bits hold the pixel
    // count less one: 0x84 is a run of 5 and 0x03 is 4 raw pixels. Together they make the 9 pixels
    // of the picture. What is left of a packet at a row end must carry over into the next row,
    // here after 3 of the 5 red pixels.
    PutBytes(rle, {0x80 | 4, 0, 0, 255});  // run of 5 red: the first row of 3 and two of the second
    PutBytes(rle, {0x00 | 3, 255, 0, 0, 0, 255, 0, 255, 255, 255, 0, 0, 0});  // raw 4: blue, green, white, black
    ExpectPixels(
        Decoded(WriteTga({.ImageType = 10, .Width = 3, .Height = 3, .Bits = 24, .Descriptor = TgaTopLeft}, rle)), 3, 3,
        {PureRed, PureRed, PureRed, PureRed, PureRed, PureBlue, PureGreen, White, Black});
}

TEST(TgaDecoding, ColourMappedAndGreyscalePicturesDecode) {
    // Colour map entries 0 to 3 in 24 bits: red, green, blue, white.
    const Bytes map24 = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
    // Entries are 5-5-5, low byte first. The 16-bit and 15-bit cases below both use this map,
    // since a 15-bit entry also takes up two bytes.
    Bytes map16;
    PutU16Le(map16, 0x7C00);                               // red
    PutU16Le(map16, 0x03E0);                               // green
    const Bytes map32 = {10, 20, 30, 0, 40, 50, 60, 255};  // alpha never changes the colour
    constexpr ColourValue Grey90 = MakeColour(90, 90, 90);
    struct Case {
        const char* Name;
        TgaShape Shape;
        Bytes Data;
        std::vector<ColourValue> Expected;
    };
    // In the bottom-left run-length case, 0x81, 0 gives two pixels of index 0 and 0x01, 2, 3 gives
    // indexes 2 and 3 raw; the two rows then swap places. Its 5 identification bytes lie between
    // header and colour map and must be skipped, or the map is read from the wrong place. With the
    // map numbered from 2, pixel 3 is stored entry 1, green, and pixel 2 is stored entry 0, red.
    // Grey with alpha stores grey first: 90, 0 is grey 90.
    const Case cases[] = {
        {"mapped, raw, top-left",
         {.ImageType = 1, .Width = 2, .Height = 2, .Bits = 8, .Descriptor = TgaTopLeft, .ColourMap = map24},
         {0, 1, 2, 3},
         {PureRed, PureGreen, PureBlue, White}},
        // Stored red, red, blue, white; the first stored row is the bottom one.
        {"mapped, run-length, bottom-left",
         {.ImageType = 9, .Width = 2, .Height = 2, .Bits = 8, .IdBytes = 5, .ColourMap = map24},
         {0x81, 0, 0x01, 2, 3},
         {PureBlue, White, PureRed, PureRed}},
        {"mapped, right to left",
         {.ImageType = 1,
          .Width = 2,
          .Height = 1,
          .Bits = 8,
          .Descriptor = TgaTopLeft | TgaRightToLeft,
          .ColourMap = map24},
         {0, 1},
         {PureGreen, PureRed}},
        {"16-bit colour map",
         {.ImageType = 1, .Width = 2, .Height = 1, .Bits = 8, .ColourMap = map16, .MapEntryBits = 16},
         {1, 0},
         {PureGreen, PureRed}},
        {"15-bit colour map",
         {.ImageType = 9, .Width = 2, .Height = 1, .Bits = 8, .ColourMap = map16, .MapEntryBits = 15},
         {0x81, 1},
         {PureGreen, PureGreen}},
        {"32-bit colour map",
         {.ImageType = 1, .Width = 2, .Height = 1, .Bits = 8, .ColourMap = map32, .MapEntryBits = 32},
         {0, 1},
         {MakeColour(30, 20, 10), MakeColour(60, 50, 40)}},
        // The map's first stored entry is index 2.
        {"map numbered from 2",
         {.ImageType = 1, .Width = 2, .Height = 1, .Bits = 8, .ColourMap = map24, .MapFirst = 2},
         {3, 2},
         {PureGreen, PureRed}},
        {"grey, raw, top-left",
         {.ImageType = 3, .Width = 2, .Height = 2, .Bits = 8, .Descriptor = TgaTopLeft},
         {0, 128, 255, 7},
         {Black, MakeColour(128, 128, 128), White, MakeColour(7, 7, 7)}},
        {"grey, run-length, bottom-left",
         {.ImageType = 11, .Width = 2, .Height = 2, .Bits = 8},
         {0x81, 90, 0x01, 0, 255},
         {Black, White, Grey90, Grey90}},
        {"grey with alpha",
         {.ImageType = 3, .Width = 2, .Height = 1, .Bits = 16, .Descriptor = TgaTopLeft | 8},
         {90, 0, 255, 255},
         {Grey90, White}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The expected size comes from the shape itself, because TGA origins flip the picture but
        // never swap its sides.
        ExpectPixels(Decoded(WriteTga(c.Shape, c.Data)), c.Shape.Width, c.Shape.Height, c.Expected);
    }
}

TEST(TgaDecoding, BrokenOrOutOfScopeFilesAreRefused) {
    struct Case {
        const char* Name;
        Bytes File;
        DecodeError Expected;
    };
    Bytes overfull;
    // This packet serves two cases. In a 2 x 2 picture its 6 pixels overrun the end, which is
    // Corrupt. In the 16384 x 8192 picture they are far too few, which is Truncated, and that size
    // must therefore lie within the limits.
    PutBytes(overfull, {0x80 | 5, 0, 0, 255});  // 6 pixels for a picture of 4
    Bytes cut;
    // A run of 2 pixels, then a raw packet that promises 2 more, or 6 bytes, and holds only 2
    // bytes.
    PutBytes(cut, {0x80 | 1, 0, 0, 255, 0x01, 0, 0});
    const Bytes twoEntries = {0, 0, 255, 0, 255, 0};
    const TgaShape mapped = {.ImageType = 1, .Width = 2, .Height = 1, .Bits = 8, .ColourMap = twoEntries};
    // The two stored entries are now numbered 2 and 3. Pixel value 1 lies below the first, so
    // taking 2 away from it without a check would give a negative or wrapped index.
    TgaShape mappedFrom2 = mapped;
    mappedFrom2.MapFirst = 2;
    // The header now promises 256 entries while the file holds two, so the data ends inside the
    // colour map, before any pixel.
    TgaShape mapCut = mapped;
    mapCut.MapLength = 256;
    TgaShape wideIndexes = mapped;
    wideIndexes.Bits = 16;
    const TgaShape mappedRle = {.ImageType = 9, .Width = 2, .Height = 2, .Bits = 8, .ColourMap = twoEntries};
    // TGA has no signature at its start, so a header with impossible values, such as a zero height
    // or 12 bits per pixel, means that the file is some other format and gives NotRecognised. Once
    // the header is plausible, faults in the data give Corrupt or Truncated. Runs that go too far
    // are Corrupt (0x84 is 5 mapped pixels for 4), and packets that end early are Truncated (0x82
    // is 3 grey pixels for 4).
    const Case cases[] = {
        {"run past the last pixel", WriteTga({.ImageType = 10, .Width = 2, .Height = 2, .Bits = 24}, overfull),
         DecodeError::Corrupt},
        {"packets cut short", WriteTga({.ImageType = 10, .Width = 2, .Height = 2, .Bits = 24}, cut),
         DecodeError::Truncated},
        {"raw data cut short", WriteTga({.ImageType = 2, .Width = 2, .Height = 2, .Bits = 24}, {1, 2, 3}),
         DecodeError::Truncated},
        {"wider than the limit", WriteTga({.ImageType = 2, .Width = 20000, .Height = 1, .Bits = 24}, {}),
         DecodeError::TooLarge},
        {"huge RLE picture with tiny data",
         WriteTga({.ImageType = 10, .Width = 16384, .Height = 8192, .Bits = 24}, overfull), DecodeError::Truncated},
        {"zero height is no TGA", WriteTga({.ImageType = 2, .Width = 1, .Height = 0, .Bits = 24}, {1, 2, 3}),
         DecodeError::NotRecognised},
        {"odd depth is no TGA", WriteTga({.ImageType = 2, .Width = 1, .Height = 1, .Bits = 12}, {1, 2, 3}),
         DecodeError::NotRecognised},
        {"index past the colour map", WriteTga(mapped, {1, 2}), DecodeError::Corrupt},
        {"index below the colour map's first", WriteTga(mappedFrom2, {2, 1}), DecodeError::Corrupt},
        {"colour map cut short", WriteTga(mapCut, {}), DecodeError::Truncated},
        {"mapped pixels cut short", WriteTga(mapped, {1}), DecodeError::Truncated},
        {"mapped run past the last pixel", WriteTga(mappedRle, {0x84, 0}), DecodeError::Corrupt},
        {"mapped packets cut short", WriteTga(mappedRle, {0x81, 0, 0x01, 1}), DecodeError::Truncated},
        {"huge mapped RLE picture with tiny data",
         WriteTga({.ImageType = 9, .Width = 16384, .Height = 8192, .Bits = 8, .ColourMap = twoEntries}, {0xFF, 0}),
         DecodeError::Truncated},
        {"mapped wider than the limit",
         WriteTga({.ImageType = 1, .Width = 16385, .Height = 1, .Bits = 8, .ColourMap = twoEntries}, {}),
         DecodeError::TooLarge},
        {"16-bit indexes", WriteTga(wideIndexes, {0, 0, 1, 0}), DecodeError::UnsupportedVariant},
        {"grey pixels cut short", WriteTga({.ImageType = 3, .Width = 2, .Height = 2, .Bits = 8}, {1, 2, 3}),
         DecodeError::Truncated},
        {"grey packets cut short", WriteTga({.ImageType = 11, .Width = 2, .Height = 2, .Bits = 8}, {0x82, 7}),
         DecodeError::Truncated},
        {"grey run past the last pixel",
         WriteTga({.ImageType = 11, .Width = 2, .Height = 2, .Bits = 16}, {0x85, 7, 255}), DecodeError::Corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Refusal(c.File), c.Expected);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// PNG, written with libpng

TEST(PngDecoding, SixteenBitSamplesAreRoundedToEightBits) {
    // 0x12F0 / 257 is 18.86: rounding gives 19 where dropping the low byte would give 18.
    const Bytes row = {0x12, 0xF0, 0xFF, 0xFF, 0x00, 0x00};
    // PNG stores 16-bit samples high byte first, so the six bytes are one pixel of 0x12F0, 0xFFFF
    // and 0x0000.
    ExpectPixels(Decoded(WritePng({.BitDepth = 16}, row)), 1, 1, {MakeColour(19, 255, 0)});
}

TEST(PngDecoding, TransparentPixelsKeepTheirColour) {
    const Bytes rgba = {10, 20, 30, 0, 40, 50, 60, 255};
    ExpectPixels(Decoded(WritePng({.Width = 2, .ColourType = PNG_COLOR_TYPE_RGBA}, rgba)), 2, 1,
                 {MakeColour(10, 20, 30), MakeColour(40, 50, 60)});
    // A palette entry made fully transparent by tRNS still reads as its palette colour.
    const Bytes indexes = {0x01};  // 4-bit: index 0 then index 1
    // The one transparency value belongs to palette entry 0; entries past the end of that list are
    // opaque. The pixel byte 0x01 holds index 0 in its high nibble, so the first pixel is the
    // transparent one and must still read 200, 100, 50.
    ExpectPixels(Decoded(WritePng({.Width = 2,
                                   .BitDepth = 4,
                                   .ColourType = PNG_COLOR_TYPE_PALETTE,
                                   .Palette = {{200, 100, 50}, {1, 2, 3}},
                                   .Transparency = {0}},
                                  indexes)),
                 2, 1, {MakeColour(200, 100, 50), MakeColour(1, 2, 3)});
}

TEST(PngDecoding, LowDepthGreyAndInterlacedPicturesExpand) {
    // 2-bit grey: 0, 1, 2, 3 become 0, 85, 170, 255.
    ExpectPixels(Decoded(WritePng({.Width = 4, .BitDepth = 2, .ColourType = PNG_COLOR_TYPE_GRAY}, {0b00011011})), 4, 1,
                 {Black, MakeColour(85, 85, 85), MakeColour(170, 170, 170), White});
    // Adam7 over 3 x 3 spreads the pixels over five passes.
    Bytes samples;
    // The passes that hold pixels are 1, 4, 5, 6 and 7, with 1, 1, 2, 2 and 3 of them; passes 2
    // and 3 are empty at this size and must be skipped. Each pixel has its own value, so one put
    // in the wrong place shows up. The largest sample is 22 + 200, which still fits in a byte.
    std::vector<ColourValue> expected;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            const int v = 10 * y + x;
            PutBytes(samples, {v, v + 100, v + 200});
            expected.push_back(MakeColour(v, v + 100, v + 200));
        }
    }
    ExpectPixels(Decoded(WritePng({.Width = 3, .Height = 3, .Interlaced = true}, samples)), 3, 3, expected);
}

TEST(PngDecoding, ContentDecidesTheFormatWhateverTheName) {
    const Bytes png = WritePng({}, {1, 2, 3});
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "clipmill_decode_png_named.bmp";
    {
        // The inner scope closes the stream, which flushes it, before the file is read back.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    auto bytes = ReadPictureFile(path.string());
    // Removed before the assertion, which would otherwise leave the file behind by ending the test
    // early.
    std::filesystem::remove(path);
    ASSERT_TRUE(std::holds_alternative<FileBytes>(bytes));
    ExpectPixels(Decoded(std::get<FileBytes>(bytes)), 1, 1, {MakeColour(1, 2, 3)});
    // No other decoder claims it before the PNG decoder.
    for (auto decoder : {DecodeBmp, DecodeJpeg, DecodeTga, DecodeTiff}) {
        DecodeResult result = decoder(png, nullptr);
        ASSERT_TRUE(std::holds_alternative<DecodeError>(result));
        // Any other error, such as Corrupt, would mean that the decoder had taken the bytes for
        // its own format. TGA is the delicate one, since it has no signature to look for and must
        // judge by the header fields.
        EXPECT_EQ(std::get<DecodeError>(result), DecodeError::NotRecognised);
    }
}

TEST(PngDecoding, BrokenFilesAreRefused) {
    const Bytes good = WritePng({.Width = 64, .Height = 64}, Bytes(64 * 64 * 3, 7));
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    Bytes badCrc = good;
    // The signature takes 8 bytes and the IHDR chunk 25, so the next chunk starts at 33. Its
    // length and type take 8 more, which puts this byte 12 bytes into the data.
    badCrc[33 + 20] ^= 0xFF;  // inside the first IDAT's data, so its checksum fails
    // IHDR claims 20000 x 1, with its checksum made to match.
    Bytes huge = WritePng({}, {1, 2, 3});
    // The offsets follow from the layout: 8 bytes of signature and 4 of chunk length put the type
    // at 12, the width follows at 16, and the 13 data bytes end at 29, where the checksum starts.
    constexpr std::size_t IhdrType = 12;
    constexpr std::size_t IhdrWidth = 16;
    constexpr std::size_t IhdrCrc = 29;
    // 20000 as a 32-bit number, high byte first: 0x4E20.
    const std::uint8_t width[] = {0, 0, 0x4E, 0x20};
    std::memcpy(&huge[IhdrWidth], width, sizeof width);
    // The checksum covers the 4 type bytes and the 13 data bytes, not the length. It must be
    // worked out after the width is changed; with a stale one the file could be refused for its
    // checksum and the size limit would not be tested.
    const auto crc = static_cast<std::uint32_t>(crc32(0, &huge[IhdrType], 17));
    const std::uint8_t crcBytes[] = {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                                     static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)};
    std::memcpy(&huge[IhdrCrc], crcBytes, sizeof crcBytes);
    EXPECT_EQ(Refusal(cut), DecodeError::Truncated);
    EXPECT_EQ(Refusal(badCrc), DecodeError::Corrupt);
    EXPECT_EQ(Refusal(huge), DecodeError::TooLarge);
}

// ---------------------------------------------------------------------------------------------------------------
// JPEG, written with libjpeg

void ExpectNear(const Picture& picture, ColourValue expected, int tolerance) {
    // Compares colours only, each channel on its own, and says nothing about the picture's size.
    // The top byte gets no tolerance: it must be exactly zero even where the colours are lossy.
    for (ColourValue v : picture.Pixels) {
        EXPECT_NEAR(Red(v), Red(expected), tolerance);
        EXPECT_NEAR(Green(v), Green(expected), tolerance);
        EXPECT_NEAR(Blue(v), Blue(expected), tolerance);
        EXPECT_EQ(v & 0xFF000000U, 0U);
    }
}

TEST(JpegDecoding, BaselineProgressiveGreyAndCmykGiveRgb) {
    // Lossy coding of flat colour: a few steps of difference are the codec, not the decoder.
    constexpr int Lossy = 3;
    constexpr int Side = 16;
    Bytes rgb;
    Bytes grey(Side * Side, 90);
    Bytes cmyk;
    for (int i = 0; i < Side * Side; ++i) {
        PutBytes(rgb, {200, 40, 120});
        // In inverted form 255 means no ink. A black value of 255 therefore leaves the other three
        // as they are, and cyan, magenta and yellow read directly as red, green and blue. Taken as
        // plain ink amounts, the full black would turn the whole picture black.
        PutBytes(cmyk, {255, 128, 0, 255});  // inverted, as Adobe writers store it: red 255, green 128, blue 0
    }
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const Picture colour = Decoded(WriteJpeg({.Width = Side, .Height = Side, .Progressive = progressive}, rgb));
        EXPECT_EQ(colour.Width, Side);
        ExpectNear(colour, MakeColour(200, 40, 120), Lossy);
    }
    ExpectNear(Decoded(WriteJpeg({.Width = Side, .Height = Side, .Components = 1, .ColourSpace = JCS_GRAYSCALE}, grey)),
               MakeColour(90, 90, 90), Lossy);
    ExpectNear(Decoded(WriteJpeg({.Width = Side, .Height = Side, .Components = 4, .ColourSpace = JCS_CMYK}, cmyk)),
               MakeColour(255, 128, 0), Lossy);
}

TEST(JpegDecoding, BrokenFilesAreRefused) {
    constexpr int Side = 64;
    Bytes rgb(Side * Side * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        // Values that step by 7 and wrap at 256 give the coder detail to store. A flat picture
        // would come out as little more than headers, and a cut at two thirds would then hardly
        // test the picture data.
        rgb[i] = static_cast<std::uint8_t>(i * 7);
    }
    const Bytes good = WriteJpeg({.Width = Side, .Height = Side}, rgb);
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() * 2 / 3));
    EXPECT_EQ(Refusal(cut), DecodeError::Truncated);
    // Claims 60000 x 60000 in its frame header: refused before anything the size of the picture is allocated.
    Bytes huge = good;
    for (std::size_t i = 0; i + 8 < huge.size(); ++i) {
        // Looks for the baseline frame header, 0xFF 0xC0. After the marker come two length bytes
        // and one for the precision, so the height is at 5 and the width at 8 less 1. 0xEA60 is
        // 60000, which the format's 16-bit fields can hold, so the refusal has to come from a size
        // limit and not from a malformed header. The loop's bound keeps the last write, at i + 8,
        // inside the data.
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0xEA;
            huge[i + 6] = 0x60;
            huge[i + 7] = 0xEA;
            huge[i + 8] = 0x60;
            break;
        }
    }
    EXPECT_EQ(Refusal(huge), DecodeError::TooLarge);
    // The start marker and the first byte of the next one are enough to be known as JPEG, so the
    // answer is Truncated and not NotRecognised.
    EXPECT_EQ(Refusal({0xFF, 0xD8, 0xFF}), DecodeError::Truncated);
}

// ---------------------------------------------------------------------------------------------------------------
// TIFF, written with libtiff

TEST(TiffDecoding, UnassociatedAlphaIsNotPremultiplied) {
    // A fully transparent pixel and a half transparent one keep their stored colour.
    const Bytes samples = {200, 100, 50, 0, 200, 100, 50, 128, 1, 2, 3, 255};
    // libtiff's RGBA reader multiplies unassociated colour by its alpha: 200 at alpha 128 would
    // come out near 100, and at alpha 0 as black. The stored 200 is expected in both cases, so
    // that step must not reach the result.
    ExpectPixels(Decoded(WriteTiff({.Width = 3, .Samples = 4, .ExtraSample = EXTRASAMPLE_UNASSALPHA}, samples)), 3, 1,
                 {MakeColour(200, 100, 50), MakeColour(200, 100, 50), MakeColour(1, 2, 3)});
}

TEST(TiffDecoding, StripsTilesPalettesAndOrientation) {
    constexpr int Side = 20;  // two tiles of 16 across, with a partial one
    Bytes samples;
    std::vector<ColourValue> expected;
    for (int y = 0; y < Side; ++y) {
        for (int x = 0; x < Side; ++x) {
            // Red grows with the column and green with the row, so a tile put in the wrong place
            // or swapped axes give wrong colours. The largest value is 19 * 10 = 190.
            PutBytes(samples, {x * 10, y * 10, 7});
            expected.push_back(MakeColour(x * 10, y * 10, 7));
        }
    }
    ExpectPixels(Decoded(WriteTiff({.Width = Side, .Height = Side}, samples)), Side, Side, expected);
    // Four tiles cover the picture, and those at the right and bottom edges hold only 4 useful
    // columns or rows. The rest is padding that must not reach the picture, so the expectation is
    // the same as for strips.
    ExpectPixels(Decoded(WriteTiff({.Width = Side, .Height = Side, .TileSide = 16}, samples)), Side, Side, expected);

    // 16-bit colour map entries are scaled to 8 bits.
    std::vector<std::uint16_t> map(3 * 256, 0);
    // A TIFF colour map holds all the reds, then all the greens, then all the blues, 256 of each
    // for 8-bit indexes. Entry 2's green is therefore at 256 + 2.
    map[1] = 0xFFFF;        // entry 1: red
    map[256 + 2] = 0xFFFF;  // entry 2: green
    ExpectPixels(
        Decoded(WriteTiff({.Width = 3, .Samples = 1, .Photometric = PHOTOMETRIC_PALETTE, .ColourMap = map}, {1, 2, 0})),
        3, 1, {PureRed, PureGreen, Black});

    // 16-bit samples.
    Bytes sixteen(6);
    const std::uint16_t values[] = {0xFFFF, 0x0000, 0x8080};
    // The samples are copied in the machine's own byte order, which is how libtiff takes 16-bit
    // samples. 0x8080 is 128 * 257, so it scales to exactly 128.
    std::memcpy(sixteen.data(), values, sizeof values);
    ExpectPixels(Decoded(WriteTiff({.Bits = 16}, sixteen)), 1, 1, {MakeColour(255, 0, 128)});
}

TEST(TiffDecoding, EveryOrientationGivesThePictureAsViewersShowIt) {
    // Stored rows: A B C, then D E F. Orientations 5 to 8 store the shown picture's columns as rows.
    const ColourValue a = MakeColour(1, 0, 0), b = MakeColour(2, 0, 0), c = MakeColour(3, 0, 0);
    const ColourValue d = MakeColour(4, 0, 0), e = MakeColour(5, 0, 0), f = MakeColour(6, 0, 0);
    Bytes stored;
    for (ColourValue v : {a, b, c, d, e, f}) {
        PutBytes(stored, {Red(v), Green(v), Blue(v)});
    }
    struct Case {
        int Orientation;
        int Width;
        std::vector<ColourValue> Expected;
    };
    // For ORIENTATION_RIGHTTOP the first stored row is the right-hand column from the top down, so
    // A B C appears at the right and D E F at the left: the rows shown are D A, E B, F C. A file
    // without the tag must read like the top-left one, which is the format's default.
    const Case cases[] = {
        {NoOrientationTag, 3, {a, b, c, d, e, f}},
        {ORIENTATION_TOPLEFT, 3, {a, b, c, d, e, f}},
        {ORIENTATION_TOPRIGHT, 3, {c, b, a, f, e, d}},
        {ORIENTATION_BOTRIGHT, 3, {f, e, d, c, b, a}},
        {ORIENTATION_BOTLEFT, 3, {d, e, f, a, b, c}},
        {ORIENTATION_LEFTTOP, 2, {a, d, b, e, c, f}},
        {ORIENTATION_RIGHTTOP, 2, {d, a, e, b, f, c}},  // turned a quarter clockwise to be shown
        {ORIENTATION_RIGHTBOT, 2, {f, c, e, b, d, a}},
        {ORIENTATION_LEFTBOT, 2, {c, f, b, e, a, d}},  // turned a quarter anticlockwise to be shown
    };
    for (const Case& k : cases) {
        // Zero writes strips. With 16 the whole 3 x 2 picture lies in the corner of one tile, so
        // turning the full tile instead of the picture would bring padding into view.
        for (int tileSide : {0, 16}) {
            SCOPED_TRACE(testing::Message() << "orientation " << k.Orientation << (tileSide > 0 ? ", tiles" : ""));
            const Picture picture = Decoded(
                WriteTiff({.Width = 3, .Height = 2, .Orientation = k.Orientation, .TileSide = tileSide}, stored));
            // The six pixels are kept in each orientation, so the height follows from the width: 2
            // rows of 3, or 3 rows of 2 for the orientations that swap the sides.
            ExpectPixels(picture, k.Width, 6 / k.Width, k.Expected);
        }
    }
}

TEST(TiffDecoding, BrokenOrOutOfScopeFilesAreRefused) {
    // The byte order mark and the number 42 identify a TIFF, but the offset of the first directory
    // that should follow is not there.
    EXPECT_EQ(Refusal({'I', 'I', 42, 0}), DecodeError::Truncated);
    // The first directory lies past the end of the file, as in a file cut short (writers put it after the pixels).
    Bytes lost = {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x0F};
    // The offset, low byte first, is 0x0FFFFFFF, far beyond these 64 bytes.
    lost.resize(64, 0);
    EXPECT_EQ(Refusal(lost), DecodeError::Truncated);
    // Cut short anywhere in its pixels, which come before the directory, a TIFF says so as the other formats do.
    Bytes samples(static_cast<std::size_t>(64) * 64 * 3);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The multiplication comes before the shift, and the cast keeps the low 8 bits, so
        // neighbouring samples vary in an irregular way.
        samples[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
    }
    const Bytes whole = WriteTiff({.Width = 64, .Height = 64, .RowsPerStrip = 8}, samples);
    // Each length keeps the file header and loses the directory at the end, so the header's offset
    // points past the data, as in the case above. The answer must be Truncated wherever the cut
    // falls.
    for (const std::size_t kept : {whole.size() / 4, whole.size() / 2, whole.size() * 3 / 4}) {
        EXPECT_EQ(Refusal(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(kept))),
                  DecodeError::Truncated)
            << kept << " of " << whole.size() << " bytes";
    }
    // 12-bit samples are outside what the RGBA reader converts.
    EXPECT_EQ(Refusal(WriteTiff({.Samples = 1, .Bits = 12, .Photometric = PHOTOMETRIC_MINISBLACK}, Bytes(2, 0))),
              DecodeError::UnsupportedVariant);
}

// ---------------------------------------------------------------------------------------------------------------
// Dispatch and file reading

TEST(Dispatch, ContentNoDecoderClaimsIsNotRecognised) {
    // Empty input has no first byte to look at, so length must be checked before any signature is.
    EXPECT_EQ(Refusal({}), DecodeError::NotRecognised);
    EXPECT_EQ(Refusal({'h', 'e', 'l', 'l', 'o'}), DecodeError::NotRecognised);
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Refusal(gif), DecodeError::NotRecognised);
}

TEST(Dispatch, ReadPictureFileReportsFilesItCannotRead) {
    auto missing = ReadPictureFile("/nonexistent/clipmill/picture.png");
    ASSERT_TRUE(std::holds_alternative<DecodeError>(missing));
    EXPECT_EQ(std::get<DecodeError>(missing), DecodeError::CannotRead);
    // A folder is a case of its own: on POSIX systems it can be opened for reading, and the error
    // comes only when it is read, so checking the open alone would miss it.
    auto folder = ReadPictureFile(std::filesystem::temp_directory_path().string());
    ASSERT_TRUE(std::holds_alternative<DecodeError>(folder));
    EXPECT_EQ(std::get<DecodeError>(folder), DecodeError::CannotRead);
}

TEST(Dispatch, ReadPictureFileRefusesAbsurdlyLargeFilesWithoutReadingThem) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "clipmill_decode_sparse_huge.bin";
    { std::ofstream out(path, std::ios::binary); }
    // One byte over the limit, so this also pins down where the limit lies. The file must exist
    // before it can be resized, which is why an empty one is created first.
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(MaxPictureFileBytes) + 1);  // sparse
    auto result = ReadPictureFile(path.string());
    // As above, the file goes before the assertions can end the test.
    std::filesystem::remove(path);
    ASSERT_TRUE(std::holds_alternative<DecodeError>(result));
    EXPECT_EQ(std::get<DecodeError>(result), DecodeError::TooLarge);
}

// The names are written out one by one, so a new error value needs its own line here. Decoded puts
// these names in its failure messages.
TEST(Dispatch, EveryErrorHasItsName) {
    EXPECT_EQ(DecodeErrorName(DecodeError::CannotRead), "CannotRead");
    EXPECT_EQ(DecodeErrorName(DecodeError::NotRecognised), "NotRecognised");
    EXPECT_EQ(DecodeErrorName(DecodeError::Truncated), "Truncated");
    EXPECT_EQ(DecodeErrorName(DecodeError::UnsupportedVariant), "UnsupportedVariant");
    EXPECT_EQ(DecodeErrorName(DecodeError::TooLarge), "TooLarge");
    EXPECT_EQ(DecodeErrorName(DecodeError::Corrupt), "Corrupt");
}

}  // namespace
}  // namespace clipmill
