#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "export/export_state.h"
#include "export/symbol_grid.h"
#include "picture/calculator_palette.h"
#include "picture/colour_tables.h"
#include "platform/picture.h"
#include "selection/rectangle_list.h"

namespace clipmill {

// "{0," and entries 0..41 of the index list, comma separated, no closing brace.
std::string PaletteLineText(const PaletteIndexTable& paletteIndexList);

// Appends the line that runs the calculator program PALETTE to PaletteText.
void AppendPaletteProgramLine(ExportState& exportState);

// One entry per rectangle, numbered by its place in the list: a rectangle of height 0 or less writes no entry
// and keeps the numbers of the later ones, and only the table's first SavedSpriteCapacity places are written.
// `picture` may be null (nothing to read: every pixel writes "0").
std::string SpriteExportText(std::span<const SavedRectangle> rectangles, const ColourTables& colours,
                             const Picture* picture);
// The same text appended to `text`, which grows once to hold it.
void AppendSpriteExportText(std::string& text, std::span<const SavedRectangle> rectangles, const ColourTables& colours,
                            const Picture* picture);
// The same with the pixels' symbols read from `symbols` (the sizes still from the colours' alphabet).
std::string SpriteExportText(std::span<const SavedRectangle> rectangles, const ColourTables& colours,
                             const PictureSymbols& symbols);
void AppendSpriteExportText(std::string& text, std::span<const SavedRectangle> rectangles, const ColourTables& colours,
                            const PictureSymbols& symbols);

}  // namespace clipmill
