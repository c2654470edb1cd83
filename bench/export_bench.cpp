// The sprite export at its largest: every one of the 401 saved rectangles at 35 x 35 pixels, on a picture of
// 36 colours. Reported per exported pixel and as a ratio to a plain copy of the same number of bytes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "export/export_texts.h"
#include "picture/calculator_palette.h"
#include "picture/colour_tables.h"

namespace clipmill {
namespace {

constexpr int PictureWidth = 800;
constexpr int PictureHeight = 650;
constexpr int Side = 35;
constexpr int Colours = 36;
constexpr std::int64_t PixelsPerExport = std::int64_t{SavedSpriteCapacity} * Side * Side;

struct ExportScene {
    ColourTables Tables;
    std::vector<SavedRectangle> Saved;
    Picture Sheet;

    ExportScene() {
        FillSymbolAlphabet(Tables);
        Sheet = Picture::Filled(PictureWidth, PictureHeight, Black);
        std::vector<ColourValue> palette;
        for (int i = 0; i < Colours; ++i) {
            palette.push_back(MakeColour(7 * i, 255 - 5 * i, 3 * i));
            Tables.SymbolTable[palette.back()] =
                static_cast<std::uint8_t>(Tables.SymbolAlphabet[static_cast<std::size_t>(i + 1)]);
        }
        // Short runs of colour, as in drawn sprites, so that neither a constant nor a random picture decides.
        for (int y = 0; y < PictureHeight; ++y) {
            for (int x = 0; x < PictureWidth; ++x) {
                Sheet.At(x, y) = palette[static_cast<std::size_t>(((x / 3) * 7 + (y / 2) * 13) % Colours)];
            }
        }
        for (int i = 0; i < SavedSpriteCapacity; ++i) {
            Saved.push_back({(i * 37) % (PictureWidth - Side),
                             ((i * 37) / (PictureWidth - Side) * Side) % (PictureHeight - Side), Side, Side});
        }
    }
};

// Nanoseconds per byte of memcpy over a buffer of `bytes`, the best of a few rounds.
double CopyNanosecondsPerByte(std::size_t bytes) {
    std::vector<char> from(bytes, 'x');
    std::vector<char> to(bytes);
    double best = 1e300;
    for (int round = 0; round < 50; ++round) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best / static_cast<double>(bytes);
}

void BM_SpriteExportText(benchmark::State& state) {
    const ExportScene scene;
    // The best run, like the copy's: other work on the machine only ever adds time.
    double best = 1e300;
    std::size_t length = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::string text = SpriteExportText(scene.Saved, scene.Tables, &scene.Sheet);
        benchmark::DoNotOptimize(text.data());
        best =
            std::min(best, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
        length = text.size();
    }
    const double perPixel = best / static_cast<double>(PixelsPerExport);
    state.SetItemsProcessed(state.iterations() * PixelsPerExport);
    state.counters["ns_per_pixel"] = perPixel;
    state.counters["copy_ns_per_byte"] = CopyNanosecondsPerByte(static_cast<std::size_t>(PixelsPerExport));
    state.counters["ratio_to_copy"] = perPixel / state.counters["copy_ns_per_byte"].value;
    state.counters["text_bytes"] = static_cast<double>(length);
}
BENCHMARK(BM_SpriteExportText)->Unit(benchmark::kMicrosecond);

// The reference of the ratio above, listed on its own.
void BM_CopySameBytes(benchmark::State& state) {
    std::vector<char> from(static_cast<std::size_t>(PixelsPerExport), 'x');
    std::vector<char> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * PixelsPerExport);
}
BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace clipmill
