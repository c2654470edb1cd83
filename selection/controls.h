#pragma once

#include "platform/picture.h"
#include "platform/platform.h"
#include "selection/effects.h"
#include "selection/selection_state.h"

namespace clipmill {

// Acts on the keys held at this frame's poll; the picture on the screen (null when there is none) is the one the
// fit key fits to. Ends with EndProgram when the program must end (Escape).
Effects HandleKeys(SelectionState& selection, const KeyboardState& keys, const Picture* picture);

// Acts on the mouse as it was at this frame's poll. Both buttons down free the mouse and ask to quit.
Effects HandleMouse(SelectionState& selection, const MouseState& mouse);

}  // namespace clipmill
