#pragma once

#include <array>
#include <memory>

#include "platform/graphics.h"
#include "platform/picture.h"

namespace clipmill {

// The sprite and image slots the program uses, by number.
constexpr int MarkerSprite = 0;
constexpr int PictureSprite = 1;
constexpr int SampleImage = 2;
constexpr int PreviewImage = 3;
constexpr int PictureImage = 10;

constexpr int SpriteSlots = PictureSprite + 1;
constexpr int ImageSlots = PictureImage + 1;

// Sprite and image slots addressed by number. Pictures are immutable and shared, so one decoded file
// can sit in a sprite slot and an image slot at once.
struct GraphicsSlots {
    std::array<Sprite, SpriteSlots> Sprites;
    std::array<std::shared_ptr<const Picture>, ImageSlots> Images;
};

}  // namespace clipmill
