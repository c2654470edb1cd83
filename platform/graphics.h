#pragma once

#include <memory>

#include "platform/picture.h"

namespace clipmill {

// A picture to draw on the screen (null when there is none), the size it is stretched to when drawn, and the
// colour a tinted draw leaves out.
struct Sprite {
    std::shared_ptr<const Picture> Image;
    int DisplayWidth = 0;
    int DisplayHeight = 0;
    ColourValue Transparent = 0;
};

}  // namespace clipmill
