#pragma once

#include "app/graphics_slots.h"
#include "export/export_state.h"
#include "picture/calculator_palette.h"
#include "picture/colour_tables.h"
#include "platform/platform.h"

namespace clipmill {

enum class LoadOutcome {
    Cancelled,       // the dialog gave no path, or the decode was cancelled; nothing changed but for a dialog that
                     // read the file (ChosenFileIsRead): then both slots are empty
    NotLoaded,       // the file could not be read or decoded
    Loaded,          // census, symbols, matching and palette line done
    TooManyColours,  // the message has been shown and its reduction declined; the program must shut down
};

// Asks for a picture file, runs the picture core on it with the program's tables, shows the picture in
// PictureImage and PictureSprite, and puts the palette line on the clipboard.
LoadOutcome LoadPicture(Platform& platform, GraphicsSlots& slots, ColourTables& colours, PaletteTables& palette,
                        ExportState& exportState);

}  // namespace clipmill
