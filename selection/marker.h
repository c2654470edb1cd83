#pragma once

#include "platform/graphics.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "selection/selection_state.h"

namespace clipmill {

// Replaces MarkerSprite with a width x height black ring around a pure-red inside.
void MakeMarker(GraphicsSlots& slots, int width, int height);

// PictureSprite at the origin, then the marker at the selection, drawn at the display size the previous
// frame set; then sets the display size for the next frame.
void DrawPictureAndMarker(const SelectionState& selection, GraphicsSlots& slots, Screen& screen);

// Rebuilds PreviewImage from PictureImage, shows it on both image buttons, updates label 21, pauses for
// KeyDelay and clears RefreshPending.
void RefreshPreview(SelectionState& selection, GraphicsSlots& slots, Platform& platform);

}  // namespace clipmill
