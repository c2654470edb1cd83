#include "app/clipboard.h"

#include <utility>

#include "export/export_texts.h"
#include "selection/rectangle_list.h"

namespace clipmill {

void BuildPaletteText(ExportState& exportState, std::string paletteLine, Platform& platform) {
    exportState.PaletteText = std::move(paletteLine);
    platform.SetClipboardText(exportState.PaletteText);
}

void ExportPalette(ExportState& exportState, Platform& platform) {
    AppendPaletteProgramLine(exportState);
    platform.SetClipboardText(exportState.PaletteText);
}

void ExportSprites(const SelectionState& selection, const ColourTables& colours, const GraphicsSlots& slots,
                   Platform& platform) {
    platform.SetClipboardText(
        SpriteExportText(SavedRectangles(selection), colours, slots.Sprites[PictureSprite].Image.get()));
}

}  // namespace clipmill
