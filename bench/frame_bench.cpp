// One whole frame of the software screen as the main loop draws it: clear to black, the picture at the screen's
// full size, the selection marker scaled from its start-up size, and the left-button text. Reported per frame and
// as a ratio to a plain copy of the same number of pixels.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "app/graphics_slots.h"
#include "app/layout.h"
#include "selection/marker.h"

namespace clipmill {
namespace {

constexpr std::int64_t PixelsPerFrame = std::int64_t{ScreenWidth} * ScreenHeight;
constexpr int CopyRounds = 50;

struct FrameScene {
    GraphicsSlots Slots;
    SelectionState Selection;
    Screen Target{ScreenWidth, ScreenHeight};

    FrameScene() {
        Picture picture = Picture::Filled(ScreenWidth, ScreenHeight, Black);
        for (int y = 0; y < ScreenHeight; ++y) {
            for (int x = 0; x < ScreenWidth; ++x) {
                picture.At(x, y) = MakeColour(x, y, x ^ y);
            }
        }
        Slots.Sprites[PictureSprite].Image = std::make_shared<const Picture>(std::move(picture));
        Slots.Sprites[MarkerSprite] = MakeMarker(36, 36);
        // Not a whole-pixel scale, so the marker takes the general stretch path.
        Selection.SelX = 400;
        Selection.SelY = 300;
        Selection.SelWidth = 35;
        Selection.SelHeight = 29;
        Slots.Sprites[MarkerSprite].DisplayWidth = Selection.SelWidth;
        Slots.Sprites[MarkerSprite].DisplayHeight = Selection.SelHeight;
    }

    void Frame() {
        DrawPictureAndMarker(Selection, Slots.Sprites[PictureSprite].Image.get(), Slots.Sprites[MarkerSprite], Target);
        Target.DrawText(0, 300, "Bouton Gauche", MakeColour(255, 0, 0), MakeColour(255, 255, 0));
        Target.Clear(Black);
    }
};

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// Nanoseconds for one memcpy of a frame's pixels, the best of a few rounds.
double CopyNanoseconds() {
    std::vector<ColourValue> from(static_cast<std::size_t>(PixelsPerFrame), MakeColour(1, 2, 3));
    std::vector<ColourValue> to(from.size());
    double best = 1e300;
    for (int round = 0; round < CopyRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), from.size() * sizeof(ColourValue));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        best = std::min(best, Since(start));
    }
    return best;
}

void BM_WholeFrame(benchmark::State& state) {
    FrameScene scene;
    // The best run, like the copy's: other work on the machine only ever adds time.
    double best = 1e300;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        scene.Frame();
        benchmark::DoNotOptimize(scene.Target.Pixels().Pixels.data());
        benchmark::ClobberMemory();
        best = std::min(best, Since(start));
    }
    const double copy = CopyNanoseconds();
    state.SetItemsProcessed(state.iterations() * PixelsPerFrame);
    state.counters["frame_us"] = best / 1000.0;
    state.counters["copy_us"] = copy / 1000.0;
    state.counters["ratio_to_copy"] = best / copy;
}
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMicrosecond);

// The marker alone, scaled, so that a slow stretch shows apart from the picture copy.
void BM_MarkerOnly(benchmark::State& state) {
    FrameScene scene;
    const Sprite& marker = scene.Slots.Sprites[MarkerSprite];
    for (auto _ : state) {
        scene.Target.DrawTinted(*marker.Image, scene.Selection.SelX, scene.Selection.SelY, marker.DisplayWidth,
                                marker.DisplayHeight, PureRed, Black, 255);
        benchmark::DoNotOptimize(scene.Target.Pixels().Pixels.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MarkerOnly)->Unit(benchmark::kMicrosecond);

// The reference of the ratio above, listed on its own.
void BM_CopySamePixels(benchmark::State& state) {
    std::vector<ColourValue> from(static_cast<std::size_t>(PixelsPerFrame), MakeColour(1, 2, 3));
    std::vector<ColourValue> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(ColourValue));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * PixelsPerFrame);
}
BENCHMARK(BM_CopySamePixels)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace clipmill
