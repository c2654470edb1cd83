#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "export/export_state.h"
#include "picture/calculator_palette.h"
#include "picture/colour_tables.h"
#include "platform/graphics.h"
#include "platform/platform.h"
#include "selection/selection_state.h"

namespace clipmill {

// "{0," and entries 0..41 of the index list, comma separated, no closing brace.
std::string PaletteLineText(const std::array<std::int32_t, 51>& paletteIndexList);

// One entry per saved rectangle; `picture` may be null (nothing to read: every pixel writes "0").
std::string SpriteExportText(const SelectionState& selection, const ColourTables& colours, const Picture* picture);

// Replaces PaletteText with the palette line and puts it on the clipboard.
void BuildPaletteText(ExportState& exportState, const PaletteTables& palette, Platform& platform);
// Appends the PALETTE line to PaletteText and puts the whole text on the clipboard.
void ExportPalette(ExportState& exportState, Platform& platform);
// Puts the text of every saved rectangle on the clipboard, also when it is empty.
void ExportSprites(const SelectionState& selection, const ColourTables& colours, const GraphicsSlots& slots,
                   Platform& platform);

}  // namespace clipmill
