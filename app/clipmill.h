#pragma once

#include "app/graphics_slots.h"
#include "app/layout.h"
#include "export/export_state.h"
#include "picture/calculator_palette.h"
#include "picture/colour_tables.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "selection/selection_state.h"

namespace clipmill {

// All program-wide state; everything starts at 0 or empty. Large (the colour tables take 18 MiB): keep it
// on the heap.
struct ProgramState {
    ColourTables Colours;
    PaletteTables Palette;
    SelectionState Selection;
    ExportState Export;
    GraphicsSlots Slots;
    Screen TheScreen{ScreenWidth, ScreenHeight};
    bool FirstLoadDone = false;
    // The last frame had no input, no preview refresh and showed what the one before showed: until the user
    // or the window system does something, every further frame would be the same.
    bool Quiet = false;
};

enum class StartupOutcome { Ready, FacilityFailed };
enum class LoopStep { Continue, End };

// Brings the program from nothing to the main loop: tables, facilities, window, controls, sample picture.
StartupOutcome Startup(ProgramState& state, Platform& platform);

// The one message of a start that cannot go on: a facility that does not start, or memory that cannot be had.
void ShowStartFailure(Platform& platform);

// Acts on one control event; End when the program must shut down.
LoopStep DispatchControl(ProgramState& state, Platform& platform, int control);

// One frame: poll input, refresh, keys, draw, the start-up load in the first frame, mouse, present, clear.
LoopStep RunFrame(ProgramState& state, Platform& platform);

// Drains events before every frame until an exit is taken; after a quiet frame, first sleeps until an event.
void RunMainLoop(ProgramState& state, Platform& platform);

// Start-up, main loop and shutdown; the process's exit code, which is 0 on every exit, a start-up that runs
// out of memory included.
int RunClipmill(Platform& platform);

}  // namespace clipmill
