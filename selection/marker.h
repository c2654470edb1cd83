#pragma once

#include <memory>

#include "platform/graphics.h"
#include "platform/picture.h"
#include "platform/screen.h"
#include "selection/effects.h"
#include "selection/selection_state.h"

namespace clipmill {

// A width x height black ring around a pure-red inside, shown at its own size, pure red transparent.
Sprite MakeMarker(int width, int height);

// The picture (if any) at the origin, then the marker at the selection, drawn at the display size the previous
// frame set; then sets the marker's display size for the next frame.
void DrawPictureAndMarker(const SelectionState& selection, const Picture* picture, Sprite& marker, Screen& screen);

// Builds the preview of the selected pixels of the picture (null or empty: the last preview stays), shows it on
// both image buttons, writes the size label and pauses for KeyDelay; clears RefreshPending.
Effects RefreshPreview(SelectionState& selection, const Picture* picture,
                       const std::shared_ptr<const Picture>& lastPreview);

}  // namespace clipmill
