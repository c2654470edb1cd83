#pragma once

#include "platform/graphics.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "selection/selection_state.h"

namespace clipmill {

// Acts on the keys held at this frame's poll; returns true when the program must end (Escape).
bool HandleKeys(SelectionState& selection, GraphicsSlots& slots, Platform& platform, const KeyboardState& keys);

// Acts on the mouse as it was at this frame's poll; returns true when the quit question was answered Yes.
bool HandleMouse(SelectionState& selection, const GraphicsSlots& slots, Screen& screen, Platform& platform,
                 const MouseState& mouse);

}  // namespace clipmill
