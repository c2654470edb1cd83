// Finding sprites: clipmill-export --auto on a 16-Mpixel sheet of 36 colours beside the load of the same file (the
// window program's LoadPicture) and beside the same command without --auto, and one fit of the S key on a
// 16384 x 8192 picture. Targets: --auto adds at most 1.0 x the load; a fit takes at most 2 ms.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/graphics_slots.h"
#include "app/load_picture.h"
#include "bench/bench_support.h"
#include "cli/export_command.h"
#include "export/export_state.h"
#include "picture/calculator_palette.h"
#include "picture/colour_tables.h"
#include "platform/fake/fake_platform.h"
#include "selection/sprite_regions.h"
#include "tests/support/picture_writers.h"

namespace clipmill {
namespace {

namespace fs = std::filesystem;

constexpr int SheetSide = 4096;
constexpr int Cell = 48;
constexpr int SpriteColours = 35;

// A sheet of 7225 figures, one a 48-pixel cell on green: a disc of stripes of the 35 other colours, 11 to 31 pixels
// across, some with a hole. About 250 of them have their corner within the window program's limits and are saved;
// the others are named as left out.
std::vector<std::uint8_t> SheetRgb() {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(SheetSide) * SheetSide * 3);
    std::size_t at = 0;
    for (int y = 0; y < SheetSide; ++y) {
        for (int x = 0; x < SheetSide; ++x) {
            const int cell = (y / Cell) * (SheetSide / Cell) + x / Cell;
            const int dx = x % Cell - Cell / 2;
            const int dy = y % Cell - Cell / 2;
            const int radius = 6 + cell % 11;
            const int distance = dx * dx + dy * dy;
            const bool hole = cell % 5 == 0 && distance < 9;
            const bool sprite = distance < radius * radius && !hole;
            const int colour = (cell + (y % Cell) / 3) % SpriteColours;
            rgb[at++] = sprite ? static_cast<std::uint8_t>(7 * colour) : 0;
            rgb[at++] = sprite ? static_cast<std::uint8_t>(250 - 5 * colour) : 160;
            rgb[at++] = sprite ? static_cast<std::uint8_t>(3 * colour + 100) : 0;
        }
    }
    return rgb;
}

using bench::ResetCensus;
using bench::ThreadMilliseconds;

int Export(const std::vector<std::string>& args, std::string& err) {
    std::vector<const char*> argv{"clipmill-export"};
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream messages;
    const int code = RunExport(static_cast<int>(argv.size()), argv.data(), in, out, messages);
    err = messages.str();
    return code;
}

// Alternates the window program's load, the command without --auto and the command with it, and keeps the best of
// each, since other work on the machine only ever adds time.
void BM_AutoBesideLoad(benchmark::State& state) {
    const fs::path path = fs::temp_directory_path() / ("clipmill_sprite_bench_" + std::to_string(getpid()) + ".png");
    {
        const std::vector<std::uint8_t> png = WritePng({.Width = SheetSide, .Height = SheetSide}, SheetRgb());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    ColourTables colours;
    FillSymbolAlphabet(colours);
    PaletteTables palette;
    FillCalculatorPalette(palette);
    double bestLoad = 1e300;
    double bestPlain = 1e300;
    double bestAuto = 1e300;
    int autoCode = -1;
    std::string messages;
    for (auto _ : state) {
        ResetCensus(colours);
        FakePlatform platform;
        platform.DialogAnswers.push_back(path.string());
        {
            GraphicsSlots slots;
            ExportState exportState;
            double start = ThreadMilliseconds();
            LoadPicture(platform, slots, colours, palette, exportState);
            bestLoad = std::min(bestLoad, ThreadMilliseconds() - start);
        }
        double start = ThreadMilliseconds();
        Export({path.string()}, messages);
        bestPlain = std::min(bestPlain, ThreadMilliseconds() - start);
        start = ThreadMilliseconds();
        autoCode = Export({path.string(), "--auto", "--list"}, messages);
        bestAuto = std::min(bestAuto, ThreadMilliseconds() - start);
    }
    fs::remove(path);
    if (autoCode != ExportSucceeded) {
        state.SkipWithError(
            ("--auto failed: " + messages.substr(messages.size() - std::min<std::size_t>(200, messages.size())))
                .c_str());
        return;
    }
    state.counters["load_ms"] = bestLoad;
    state.counters["export_ms"] = bestPlain;
    state.counters["auto_ms"] = bestAuto;
    state.counters["auto_added_x_load"] = (bestAuto - bestPlain) / bestLoad;
    state.counters["left_out"] = static_cast<double>(std::count(messages.begin(), messages.end(), '\n'));
}
BENCHMARK(BM_AutoBesideLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

// One press of S over a sprite of a 16384 x 8192 picture: the border's background, then the bounded flood.
void BM_FitOnALargePicture(benchmark::State& state) {
    constexpr ColourValue Green = MakeColour(0, 160, 0);
    Picture picture = Picture::Filled(16384, 8192, Green);
    // Sprites along the border too, so that the background is counted over more than one run.
    for (std::int32_t x = 0; x < picture.Width; x += 64) {
        for (std::int32_t y : {0, picture.Height - 1}) {
            picture.At(x, y) = MakeColour(x & 255, 0, 200);
        }
    }
    for (std::int32_t y = 100; y < 130; ++y) {
        for (std::int32_t x = 300; x < 330; ++x) {
            picture.At(x, y) = MakeColour(200, (x * y) & 255, 0);
        }
    }
    const PixelRect frame{305, 105, 10, 10};
    std::optional<PixelRect> fitted;
    for (auto _ : state) {
        fitted = FitSprite(picture, BorderBackground(picture), frame);
        benchmark::DoNotOptimize(fitted);
    }
    if (fitted != PixelRect{300, 100, 30, 30}) {
        state.SkipWithError("the fit missed the sprite");
    }
}
BENCHMARK(BM_FitOnALargePicture)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace clipmill
