// Loading a 4096 x 4096 picture with its census, beside the bare read and decode of the same file in the
// same run, for PNG and TIFF of 36 colours and a JPEG of many colours; and the census alone over 12 million
// pixels of many colours. The census should add at most 15% to the bare decode.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "app/graphics_slots.h"
#include "app/load_picture.h"
#include "bench/bench_support.h"
#include "export/export_state.h"
#include "picture/calculator_palette.h"
#include "picture/census.h"
#include "picture/colour_tables.h"
#include "platform/decode/decode.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/picture_writers.h"

namespace clipmill {
namespace {

namespace fs = std::filesystem;

constexpr int Side = 4096;
constexpr int FewColours = 36;
constexpr int JpegQuality = 90;
constexpr int TiffRowsPerStrip = 16;
constexpr int CensusWidth = 4000;
constexpr int CensusHeight = 3000;

using Bytes = std::vector<std::uint8_t>;

// Packed R, G, B bytes of a sprite sheet: short runs of 36 colours in a pattern that shifts from row to row.
std::vector<std::uint8_t> FewColourRgb() {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(Side) * Side * 3);
    std::size_t at = 0;
    for (int y = 0; y < Side; ++y) {
        for (int x = 0; x < Side; ++x) {
            const int colour = ((x / 3) * 7 + (y / 2) * 13 + ((x * y) >> 9)) % FewColours;
            rgb[at++] = static_cast<std::uint8_t>(7 * colour);
            rgb[at++] = static_cast<std::uint8_t>(255 - 5 * colour);
            rgb[at++] = static_cast<std::uint8_t>(3 * colour);
        }
    }
    return rgb;
}

// A photograph-like picture: smooth gradients with fine noise, so that it holds many colours.
std::vector<std::uint8_t> ManyColourRgb() {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(Side) * Side * 3);
    std::uint32_t noise = 12345;
    std::size_t at = 0;
    for (int y = 0; y < Side; ++y) {
        for (int x = 0; x < Side; ++x) {
            noise = noise * 1664525U + 1013904223U;
            rgb[at++] = static_cast<std::uint8_t>((x >> 4) + (noise >> 29));
            rgb[at++] = static_cast<std::uint8_t>((y >> 4) + ((noise >> 26) & 7));
            rgb[at++] = static_cast<std::uint8_t>(((x + y) >> 5) + ((noise >> 23) & 7));
        }
    }
    return rgb;
}

struct PictureFile {
    fs::path Path;
    explicit PictureFile(const std::string& name, const Bytes& bytes)
        : Path(fs::temp_directory_path() / ("clipmill_load_bench_" + std::to_string(getpid()) + "_" + name)) {
        std::ofstream(Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~PictureFile() {
        std::error_code ignored;
        fs::remove(Path, ignored);
    }
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;
};

using bench::ResetCensus;
using bench::ThreadMilliseconds;

// Alternates the bare read and decode with the whole load of the same file and reports the best of each,
// since other work on the machine only ever adds time.
void LoadBesideDecode(benchmark::State& state, const std::string& name, const Bytes& bytes) {
    if (bytes.empty()) {
        state.SkipWithError("could not encode the picture");
        return;
    }
    const PictureFile file(name, bytes);
    ColourTables colours;
    FillSymbolAlphabet(colours);
    PaletteTables palette;
    FillCalculatorPalette(palette);
    double bestDecode = 1e300;
    double bestLoad = 1e300;
    LoadOutcome outcome = LoadOutcome::Cancelled;
    for (auto _ : state) {
        double start = ThreadMilliseconds();
        auto read = ReadPictureFile(file.Path.string());
        DecodeResult decoded = std::holds_alternative<FileBytes>(read) ? DecodePicture(std::get<FileBytes>(read))
                                                                       : DecodeResult{DecodeError::CannotRead};
        benchmark::DoNotOptimize(decoded);
        bestDecode = std::min(bestDecode, ThreadMilliseconds() - start);

        state.PauseTiming();
        decoded = DecodeError::CannotRead;  // frees the pixels before the load allocates its own
        ResetCensus(colours);
        FakePlatform platform;
        platform.DialogAnswers.push_back(file.Path.string());
        GraphicsSlots slots;
        ExportState exportState;
        state.ResumeTiming();

        start = ThreadMilliseconds();
        outcome = LoadPicture(platform, slots, colours, palette, exportState);
        bestLoad = std::min(bestLoad, ThreadMilliseconds() - start);
        benchmark::DoNotOptimize(slots);
    }
    if (outcome == LoadOutcome::NotLoaded || outcome == LoadOutcome::Cancelled) {
        state.SkipWithError("the picture did not load");
        return;
    }
    state.counters["file_kB"] = static_cast<double>(bytes.size()) / 1024.0;
    state.counters["colours"] = static_cast<double>(colours.ColourCount);
    state.counters["decode_ms"] = bestDecode;
    state.counters["load_ms"] = bestLoad;
    state.counters["census_added_pct"] = 100.0 * (bestLoad - bestDecode) / bestDecode;
}

void BM_LoadPng36Colours(benchmark::State& state) {
    // With an sRGB chunk, as most image editors write one.
    static const Bytes png = WritePng({.Width = Side, .Height = Side, .SrgbChunk = true}, FewColourRgb());
    LoadBesideDecode(state, "few.png", png);
}
BENCHMARK(BM_LoadPng36Colours)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_LoadTiff36Colours(benchmark::State& state) {
    static const Bytes tiff =
        WriteTiff({.Width = Side, .Height = Side, .Orientation = NoOrientationTag, .RowsPerStrip = TiffRowsPerStrip},
                  FewColourRgb());
    LoadBesideDecode(state, "few.tif", tiff);
}
BENCHMARK(BM_LoadTiff36Colours)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_LoadJpegManyColours(benchmark::State& state) {
    static const Bytes jpeg = WriteJpeg({.Width = Side, .Height = Side, .Quality = JpegQuality}, ManyColourRgb());
    LoadBesideDecode(state, "many.jpg", jpeg);
}
BENCHMARK(BM_LoadJpegManyColours)->Unit(benchmark::kMillisecond)->Iterations(6);

void CensusAlone(benchmark::State& state, const Picture& picture) {
    ColourTables colours;
    double best = 1e300;
    for (auto _ : state) {
        state.PauseTiming();
        ResetCensus(colours);
        state.ResumeTiming();
        const double start = ThreadMilliseconds();
        TakeCensus(picture, colours);
        best = std::min(best, ThreadMilliseconds() - start);
        benchmark::DoNotOptimize(colours.ColourCount);
    }
    state.counters["colours"] = static_cast<double>(colours.ColourCount);
    state.counters["ns_per_pixel"] = best * 1e6 / static_cast<double>(picture.Pixels.size());
}

// Gradients with fine noise, as in a photograph: hundreds of thousands of colours, few runs.
void BM_CensusPhotoColours(benchmark::State& state) {
    Picture picture = Picture::Filled(CensusWidth, CensusHeight, Black);
    std::uint32_t noise = 12345;
    for (int y = 0; y < CensusHeight; ++y) {
        for (int x = 0; x < CensusWidth; ++x) {
            noise = noise * 1664525U + 1013904223U;
            picture.At(x, y) =
                MakeColour((x >> 4) + static_cast<int>(noise >> 29), (y >> 4) + static_cast<int>((noise >> 26) & 7),
                           ((x + y) >> 5) + static_cast<int>((noise >> 23) & 7));
        }
    }
    CensusAlone(state, picture);
}
BENCHMARK(BM_CensusPhotoColours)->Unit(benchmark::kMillisecond)->Iterations(5);

// The worst case: every pixel an independent random colour, millions of them new.
void BM_CensusRandomColours(benchmark::State& state) {
    Picture picture = Picture::Filled(CensusWidth, CensusHeight, Black);
    std::uint32_t noise = 99991;
    for (ColourValue& pixel : picture.Pixels) {
        noise = noise * 1664525U + 1013904223U;
        pixel = noise >> 8;
    }
    CensusAlone(state, picture);
}
BENCHMARK(BM_CensusRandomColours)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace clipmill
