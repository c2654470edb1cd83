#include "selection/marker.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace clipmill {

namespace {

constexpr int MinMarkerSize = 1;
constexpr int MaxMarkerSize = 36;
constexpr int FullIntensity = 255;

// Pixel range [first, end) covered on one axis by a fill that starts at `start` and spans `extent` pixels; a
// negative extent -k covers the k pixels just before `start`. Clipped to [0, size).
struct Span {
    int First = 0;
    int End = 0;
};

Span FillSpan(int start, int extent, int size) {
    const int from = extent >= 0 ? start : start + extent;
    const int to = extent >= 0 ? start + extent : start;
    return Span{std::clamp(from, 0, size), std::clamp(to, 0, size)};
}

}  // namespace

Sprite MakeMarker(int width, int height) {
    // Callers pass 1..36; anything else is clamped so that a bad size can never allocate without bound.
    width = std::clamp(width, MinMarkerSize, MaxMarkerSize);
    height = std::clamp(height, MinMarkerSize, MaxMarkerSize);

    Picture marker = Picture::Filled(width, height, Black);
    const Span columns = FillSpan(1, width - 2, width);
    const Span rows = FillSpan(1, height - 2, height);
    for (int y = rows.First; y < rows.End; ++y) {
        for (int x = columns.First; x < columns.End; ++x) {
            marker.At(x, y) = PureRed;
        }
    }
    return Sprite{std::make_shared<const Picture>(std::move(marker)), width, height, PureRed};
}

void DrawPictureAndMarker(const SelectionState& selection, const Picture* picture, Sprite& marker, Screen& screen) {
    if (picture != nullptr) {
        screen.DrawOpaque(*picture, 0, 0);
    }
    if (marker.Image) {
        screen.DrawTinted(*marker.Image, selection.SelX, selection.SelY, marker.DisplayWidth, marker.DisplayHeight,
                          marker.Transparent, Black, FullIntensity);
    }
    // Takes effect in the next frame: the marker always shows at the size the previous frame left.
    marker.DisplayWidth = selection.SelWidth;
    marker.DisplayHeight = selection.SelHeight;
}

Effects RefreshPreview(SelectionState& selection, const Picture* picture,
                       const std::shared_ptr<const Picture>& lastPreview) {
    Effects effects;
    std::shared_ptr<const Picture> preview = lastPreview;
    // A failed load leaves no picture (or an empty one); the last preview then stays.
    if (picture != nullptr && !picture->Empty()) {
        const int width = std::max(selection.SelWidth, 0);
        const int height = std::max(selection.SelHeight, 0);
        Picture built = Picture::Filled(width, height, Black);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::int64_t sx = std::int64_t{selection.SelX} + x;
                const std::int64_t sy = std::int64_t{selection.SelY} + y;
                if (picture->Contains(sx, sy)) {
                    built.At(x, y) = picture->At(static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy));
                }
            }
        }
        preview = std::make_shared<const Picture>(std::move(built));
        effects.emplace_back(effect::NewPreview{preview});
    }
    // Before any preview has been built (every load so far failed) the buttons show no image, not the sample.
    effects.emplace_back(effect::ButtonImage{Control::PreviewButtonSmall, preview});
    effects.emplace_back(effect::ButtonImage{Control::PreviewButtonLarge, preview});
    effects.emplace_back(effect::ControlText{Control::SizeLabel, "Sprite Taille " + std::to_string(selection.SelWidth) +
                                                                     "x" + std::to_string(selection.SelHeight)});
    // Even for 0 ms, so that every refresh shows as exactly one pause.
    effects.emplace_back(effect::Pause{selection.KeyDelay});
    selection.RefreshPending = false;
    return effects;
}

}  // namespace clipmill
