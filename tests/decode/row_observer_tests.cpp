// Every decoder hands its rows on in order, each once and with its final colour, as its row of ModesTable says
// (row by row while decoding, or all at once at the end); and an observer that answers false stops the decode.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/decode/decode.h"
#include "platform/decode/decoder_modes.h"
#include "tests/support/bmp_tga_writers.h"
#include "tests/support/picture_writers.h"

namespace clipmill {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int Width = 5;
constexpr int Height = 7;

// 35 distinct colours, row by row: a row handed on twice, out of order or with a wrong colour shows.
Bytes Samples(int channels) {
    Bytes samples;
    for (int i = 0; i < Width * Height; ++i) {
        samples.insert(samples.end(), {static_cast<std::uint8_t>(7 * i), static_cast<std::uint8_t>(200 - 5 * i),
                                       static_cast<std::uint8_t>(i * i % 251)});
        if (channels == 4) {
            samples.push_back(static_cast<std::uint8_t>(i % 2 == 0 ? 0 : 128));  // alpha the observer must not see
        }
    }
    return samples;
}

// The same samples as a TGA stores them: bottom-up B, G, R unless `topDown`.
Bytes TgaRows(bool topDown) {
    const Bytes rgb = Samples(3);
    const Bytes topLeft = TgaPixelsFromRgb(24, rgb);
    if (topDown) {
        return topLeft;
    }
    Bytes rows;
    constexpr std::size_t RowBytes = Width * 3;
    for (int y = Height - 1; y >= 0; --y) {
        rows.insert(rows.end(), topLeft.begin() + static_cast<std::ptrdiff_t>(RowBytes * y),
                    topLeft.begin() + static_cast<std::ptrdiff_t>(RowBytes * (y + 1)));
    }
    return rows;
}

// Run-length TGA data of raw packets, one per row of `pixelBytes` a pixel, so that nothing but the packet framing
// differs from raw data.
Bytes RawPackets(const Bytes& rows, std::size_t pixelBytes = 3) {
    Bytes packets;
    const std::size_t rowBytes = Width * pixelBytes;
    for (std::size_t at = 0; at < rows.size(); at += rowBytes) {
        packets.push_back(Width - 1);
        packets.insert(packets.end(), rows.begin() + static_cast<std::ptrdiff_t>(at),
                       rows.begin() + static_cast<std::ptrdiff_t>(at + rowBytes));
    }
    return packets;
}

// Index i at pixel i, rows top-down unless `bottomUp`.
Bytes Indexes(bool bottomUp) {
    Bytes indexes;
    for (int row = 0; row < Height; ++row) {
        const int y = bottomUp ? Height - 1 - row : row;
        for (int x = 0; x < Width; ++x) {
            indexes.push_back(static_cast<std::uint8_t>(y * Width + x));
        }
    }
    return indexes;
}

// The 35 colours as a palette or colour map.
std::vector<ColourValue> Palette() {
    const Bytes rgb = Samples(3);
    std::vector<ColourValue> palette;
    for (std::size_t at = 0; at < rgb.size(); at += 3) {
        palette.push_back(MakeColour(rgb[at], rgb[at + 1], rgb[at + 2]));
    }
    return palette;
}

// A colour-mapped TGA of 35 entries, index i at pixel i: raw bottom-up, or run-length top-down.
Bytes MappedTga(bool runLength) {
    const Bytes map = TgaPixelsFromRgb(24, Samples(3));
    if (runLength) {
        return WriteTga(
            {.ImageType = 9, .Width = Width, .Height = Height, .Bits = 8, .Descriptor = TgaTopLeft, .ColourMap = map},
            RawPackets(Indexes(false), 1));
    }
    return WriteTga({.ImageType = 1, .Width = Width, .Height = Height, .Bits = 8, .ColourMap = map}, Indexes(true));
}

// An 8-bit BMP of 35 palette entries, index i at pixel i: rows of 5 bytes padded to 8, or RLE8 with one absolute
// run a row (padded to a 16-bit boundary) and its end of line.
Bytes IndexedBmp(bool runLength) {
    const Bytes indexes = Indexes(true);
    Bytes stored;
    for (std::size_t at = 0; at < indexes.size(); at += Width) {
        if (runLength) {
            stored.insert(stored.end(), {0, Width});
        }
        stored.insert(stored.end(), indexes.begin() + static_cast<std::ptrdiff_t>(at),
                      indexes.begin() + static_cast<std::ptrdiff_t>(at + Width));
        // Three bytes either way: padding to four, or the run's pad byte and the end of line.
        stored.insert(stored.end(), {0, 0, 0});
    }
    if (runLength) {
        stored.insert(stored.end(), {0, 1});
    }
    return WriteBmp(
        {.Width = Width, .Height = Height, .Bits = 8, .Compression = runLength ? 1U : 0U, .Palette = Palette()},
        stored);
}

// A 16-bit BMP of 5-bit channels (each sample's top five bits), rows padded to four bytes.
Bytes Bmp16() {
    const Bytes rgb = Samples(3);
    Bytes stored;
    for (int y = Height - 1; y >= 0; --y) {
        for (int x = 0; x < Width; ++x) {
            const std::size_t at = 3 * static_cast<std::size_t>(y * Width + x);
            const unsigned value = ((rgb[at] >> 3U) << 10U) | ((rgb[at + 1] >> 3U) << 5U) | (rgb[at + 2] >> 3U);
            stored.insert(stored.end(),
                          {static_cast<std::uint8_t>(value & 255U), static_cast<std::uint8_t>(value >> 8U)});
        }
        stored.insert(stored.end(), {0, 0});
    }
    return WriteBmp({.Width = Width, .Height = Height, .Bits = 16}, stored);
}

// CMYK samples of the 35 colours: no black, each ink the light its colour lacks.
Bytes CmykSamples() {
    const Bytes rgb = Samples(3);
    Bytes cmyk;
    for (std::size_t at = 0; at < rgb.size(); at += 3) {
        cmyk.insert(cmyk.end(), {static_cast<std::uint8_t>(255 - rgb[at]), static_cast<std::uint8_t>(255 - rgb[at + 1]),
                                 static_cast<std::uint8_t>(255 - rgb[at + 2]), 0});
    }
    return cmyk;
}

struct Recorder final : RowObserver {
    explicit Recorder(int callsBeforeStop = -1) : CallsBeforeStop(callsBeforeStop) {}
    bool SeeRows(const ColourValue* rows, std::int32_t width, std::int32_t count) override {
        ++Calls;
        Widths.push_back(width);
        Seen.insert(Seen.end(), rows, rows + static_cast<std::ptrdiff_t>(width) * count);
        return CallsBeforeStop < 0 || Calls < CallsBeforeStop;
    }
    int CallsBeforeStop;
    int Calls = 0;
    std::vector<std::int32_t> Widths;
    std::vector<ColourValue> Seen;
};

struct Case {
    std::string Name;
    Bytes File;
    Variant Which;  // the row of ModesTable the decode must keep to
};

std::vector<Case> Cases() {
    const Bytes rgb = Samples(3);
    return {
        {"PNG RGB", WritePng({.Width = Width, .Height = Height}, rgb), Variant::Png},
        {"PNG RGBA", WritePng({.Width = Width, .Height = Height, .ColourType = PNG_COLOR_TYPE_RGBA}, Samples(4)),
         Variant::Png},
        {"PNG interlaced", WritePng({.Width = Width, .Height = Height, .Interlaced = true}, rgb),
         Variant::PngInterlaced},
        {"JPEG", WriteJpeg({.Width = Width, .Height = Height}, rgb), Variant::Jpeg},
        {"JPEG progressive", WriteJpeg({.Width = Width, .Height = Height, .Progressive = true}, rgb), Variant::Jpeg},
        {"JPEG CMYK",
         WriteJpeg({.Width = Width, .Height = Height, .Components = 4, .ColourSpace = JCS_CMYK}, CmykSamples()),
         Variant::Jpeg},
        {"BMP bottom-up", WriteBmp({.Width = Width, .Height = Height}, BmpRowsFromRgb(Width, Height, 24, rgb)),
         Variant::Bmp},
        {"BMP 32-bit", WriteBmp({.Width = Width, .Height = Height, .Bits = 32}, BmpRowsFromRgb(Width, Height, 32, rgb)),
         Variant::Bmp},
        {"BMP 16-bit", Bmp16(), Variant::Bmp},
        {"BMP indexed", IndexedBmp(false), Variant::Bmp},
        {"BMP run-length", IndexedBmp(true), Variant::BmpRunLength},
        {"TGA bottom-up", WriteTga({.Width = Width, .Height = Height}, TgaRows(false)), Variant::Tga},
        {"TGA top-down, run-length",
         WriteTga({.ImageType = 10, .Width = Width, .Height = Height, .Descriptor = TgaTopLeft},
                  RawPackets(TgaRows(true))),
         Variant::TgaRunLengthTopDown},
        {"TGA bottom-up, run-length",
         WriteTga({.ImageType = 10, .Width = Width, .Height = Height}, RawPackets(TgaRows(false))),
         Variant::TgaRunLengthBottomUp},
        {"TGA colour-mapped", MappedTga(false), Variant::Tga},
        {"TGA colour-mapped, run-length", MappedTga(true), Variant::TgaRunLengthTopDown},
        // Small enough to be read in one band.
        {"TIFF", WriteTiff({.Width = Width, .Height = Height}, rgb), Variant::Tiff},
        {"TIFF tiled", WriteTiff({.Width = Width, .Height = Height, .TileSide = 16}, rgb), Variant::Tiff},
        {"TIFF rotated", WriteTiff({.Width = Width, .Height = Height, .Orientation = ORIENTATION_LEFTTOP}, rgb),
         Variant::TiffTurned},
    };
}

// One call a row for a decoder that hands rows on as it goes; otherwise one call for the whole picture (a TIFF
// this small is one band).
int CallsFor(Variant which, int height) { return ModesOf(which).HandsOn == HandingOn::PerRow ? height : 1; }

TEST(RowObserver, SeesEveryRowOnceInOrderWithItsFinalColour) {
    for (const Case& c : Cases()) {
        const DecodeResult plain = DecodePicture(c.File);
        ASSERT_TRUE(std::holds_alternative<Picture>(plain)) << c.Name;
        const Picture& expected = std::get<Picture>(plain);
        Recorder recorder;
        const DecodeResult observed = DecodePicture(c.File, &recorder);
        ASSERT_TRUE(std::holds_alternative<Picture>(observed)) << c.Name;
        EXPECT_EQ(std::get<Picture>(observed).Pixels, expected.Pixels) << c.Name;
        EXPECT_EQ(recorder.Seen, std::vector<ColourValue>(expected.Pixels.begin(), expected.Pixels.end())) << c.Name;
        EXPECT_EQ(recorder.Calls, CallsFor(c.Which, expected.Height)) << c.Name;
        EXPECT_EQ(recorder.Widths, std::vector<std::int32_t>(static_cast<std::size_t>(recorder.Calls), expected.Width))
            << c.Name;
    }
}

TEST(RowObserver, AFalseAnswerStopsTheDecode) {
    for (const Case& c : Cases()) {
        Recorder recorder(1);
        const DecodeResult result = DecodePicture(c.File, &recorder);
        ASSERT_TRUE(std::holds_alternative<DecodeError>(result)) << c.Name;
        EXPECT_EQ(std::get<DecodeError>(result), DecodeError::Stopped) << c.Name;
        EXPECT_EQ(recorder.Calls, 1) << c.Name << ": asked again after answering false";
        if (ModesOf(c.Which).HandsOn == HandingOn::PerRow) {
            EXPECT_EQ(recorder.Seen.size(), static_cast<std::size_t>(Width)) << c.Name << ": decoded past the stop";
        }
    }
}

// The same rows, in the same calls or one row a call, whether or not the observer needs the picture; a decoder
// that may use the ring then writes every row into the same two rows of memory, and the result holds no picture.
struct RowsOnly final : RowObserver {
    explicit RowsOnly(int callsBeforeStop = -1) : Rows(callsBeforeStop) {}
    bool SeeRows(const ColourValue* rows, std::int32_t width, std::int32_t count) override {
        if (std::find(Places.begin(), Places.end(), rows) == Places.end()) {
            Places.push_back(rows);
        }
        return Rows.SeeRows(rows, width, count);
    }
    [[nodiscard]] bool NeedsPicture() const override { return false; }
    Recorder Rows;
    std::vector<const ColourValue*> Places;
};

TEST(RowObserver, AnObserverThatNeedsNoPictureSeesTheSameRows) {
    for (const Case& c : Cases()) {
        Recorder withPicture;
        const DecodeResult plain = DecodePicture(c.File, &withPicture);
        ASSERT_TRUE(std::holds_alternative<Picture>(plain)) << c.Name;
        RowsOnly rowsOnly;
        const DecodeResult observed = DecodePicture(c.File, &rowsOnly);
        ASSERT_TRUE(std::holds_alternative<Picture>(observed)) << c.Name;
        const Picture& none = std::get<Picture>(observed);
        EXPECT_TRUE(none.Empty() && none.Consistent()) << c.Name;
        EXPECT_EQ(rowsOnly.Rows.Seen, withPicture.Seen) << c.Name;
        EXPECT_EQ(rowsOnly.Rows.Widths, withPicture.Widths) << c.Name;
        if (ModesOf(c.Which).MayUseRing) {
            EXPECT_EQ(rowsOnly.Rows.Calls, Height) << c.Name;
            EXPECT_EQ(rowsOnly.Places.size(), 2U) << c.Name;
        }
        RowsOnly stopping(1);
        const DecodeResult stopped = DecodePicture(c.File, &stopping);
        ASSERT_TRUE(std::holds_alternative<DecodeError>(stopped)) << c.Name;
        EXPECT_EQ(std::get<DecodeError>(stopped), DecodeError::Stopped) << c.Name;
        EXPECT_EQ(stopping.Rows.Calls, 1) << c.Name;
    }
}

// A large TIFF is read in bands, each handed on as soon as it is read; a small one in one call. The first band
// may end inside a strip (of 40 rows here), which the next band decodes again from its start.
TEST(RowObserver, ATiffStopsAfterTheBandThatWasRefused) {
    constexpr int Wide = 2048;
    constexpr int Tall = 1100;  // over the 2 Mpixels below which a TIFF is read in one call
    Bytes samples;
    std::vector<ColourValue> colours;
    for (int i = 0; i < Wide * Tall; ++i) {
        const auto red = static_cast<std::uint8_t>(i);
        const auto green = static_cast<std::uint8_t>(i / 256);
        samples.insert(samples.end(), {red, green, 9});
        colours.push_back(MakeColour(red, green, 9));
    }
    const Bytes tiff = WriteTiff({.Width = Wide, .Height = Tall, .RowsPerStrip = 40}, samples);
    Recorder all;
    ASSERT_TRUE(std::holds_alternative<Picture>(DecodePicture(tiff, &all)));
    EXPECT_EQ(all.Seen, colours);
    ASSERT_GT(all.Calls, 1);
    Recorder first(1);
    EXPECT_EQ(std::get<DecodeError>(DecodePicture(tiff, &first)), DecodeError::Stopped);
    ASSERT_LT(first.Seen.size(), all.Seen.size()) << "decoded past the stop";
    EXPECT_EQ(first.Seen, std::vector<ColourValue>(all.Seen.begin(),
                                                   all.Seen.begin() + static_cast<std::ptrdiff_t>(first.Seen.size())));
}

}  // namespace
}  // namespace clipmill
