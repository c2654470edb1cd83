#pragma once

#include <array>
#include <memory>

#include "platform/picture.h"

namespace clipmill {

// A sprite slot: its picture (null when empty) and the size it is stretched to when drawn.
struct Sprite {
    std::shared_ptr<const Picture> Image;
    int DisplayWidth = 0;
    int DisplayHeight = 0;
    ColourValue Transparent = 0;
};

constexpr int SpriteSlots = 2;
constexpr int ImageSlots = 11;

// Sprite and image slots addressed by number. Pictures are immutable and shared, so one decoded file
// can sit in a sprite slot and an image slot at once.
struct GraphicsSlots {
    std::array<Sprite, SpriteSlots> Sprites;
    std::array<std::shared_ptr<const Picture>, ImageSlots> Images;
};

}  // namespace clipmill
