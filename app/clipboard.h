#pragma once

#include <string>

#include "app/graphics_slots.h"
#include "export/export_state.h"
#include "picture/colour_tables.h"
#include "platform/platform.h"
#include "selection/selection_state.h"

namespace clipmill {

// Replaces PaletteText with the palette line and puts it on the clipboard.
void BuildPaletteText(ExportState& exportState, std::string paletteLine, Platform& platform);
// Appends the PALETTE line to PaletteText and puts the whole text on the clipboard.
void ExportPalette(ExportState& exportState, Platform& platform);
// Puts the text of every saved rectangle on the clipboard, also when it is empty.
void ExportSprites(const SelectionState& selection, const ColourTables& colours, const GraphicsSlots& slots,
                   Platform& platform);

}  // namespace clipmill
