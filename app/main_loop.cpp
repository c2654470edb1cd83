#include <memory>
#include <new>

#include "app/clipboard.h"
#include "app/clipmill.h"
#include "app/controls.h"
#include "app/effects.h"
#include "app/load_picture.h"
#include "selection/controls.h"
#include "selection/marker.h"

namespace clipmill {

namespace {

// The first frame asks for the picture to work on; cancelling it or too many colours end the program.
LoopStep StartupLoad(ProgramState& state, Platform& platform) {
    const LoadOutcome outcome = LoadPicture(platform, state.Slots, state.Colours, state.Palette, state.Export);
    if (outcome == LoadOutcome::Cancelled || outcome == LoadOutcome::TooManyColours) {
        return LoopStep::End;
    }
    platform.ReleaseMouse();
    platform.SetControlText(EnterButton, "Enter Clipmill");
    state.Selection.SelX = 0;
    state.Selection.SelY = 0;
    state.Selection.SelWidth = 32;
    state.Selection.SelHeight = 32;
    state.FirstLoadDone = true;
    return LoopStep::Continue;
}

LoopStep Apply(ProgramState& state, Platform& platform, const Effects& effects) {
    return ApplyEffects(effects, state.Slots, state.TheScreen, platform);
}

}  // namespace

LoopStep DispatchControl(ProgramState& state, Platform& platform, int control) {
    switch (control) {
        case EnterButton:
            platform.CaptureMouse();
            platform.SetControlEnabled(ExportPaletteButton, false);
            platform.SetControlEnabled(ExportSpriteButton, false);
            platform.SetControlText(EnterButton, "F1 to Quit Clipmill");
            break;
        case LoadImageButton:
            // No post-load reset here; only too many colours ends the program.
            if (LoadPicture(platform, state.Slots, state.Colours, state.Palette, state.Export) ==
                LoadOutcome::TooManyColours) {
                return LoopStep::End;
            }
            break;
        case ExportPaletteButton:
            ExportPalette(state.Export, platform);
            break;
        case ExportSpriteButton:
            ExportSprites(state.Selection, state.Colours, state.Slots, platform);
            break;
        default:
            break;
    }
    return LoopStep::Continue;
}

LoopStep RunFrame(ProgramState& state, Platform& platform) {
    const MouseState mouse = platform.PollMouse();
    const KeyboardState keys = platform.PollKeyboard();
    // Held keys and buttons act once per frame and refreshes pause, so such a frame is never the last.
    const bool noInput = keys.Held.none() && !mouse.Left && !mouse.Right && !mouse.Middle && mouse.Wheel == 0;
    const bool settled = noInput && !state.Selection.RefreshPending && state.FirstLoadDone;
    GraphicsSlots& slots = state.Slots;
    if (state.Selection.RefreshPending) {
        Apply(state, platform,
              RefreshPreview(state.Selection, slots.Images[PictureImage].get(), slots.Images[PreviewImage]));
    }
    if (Apply(state, platform, HandleKeys(state.Selection, keys, slots.Sprites[PictureSprite].Image.get())) ==
        LoopStep::End) {
        return LoopStep::End;
    }
    DrawPictureAndMarker(state.Selection, slots.Sprites[PictureSprite].Image.get(), slots.Sprites[MarkerSprite],
                         state.TheScreen);
    if (!state.FirstLoadDone && StartupLoad(state, platform) == LoopStep::End) {
        return LoopStep::End;
    }
    if (Apply(state, platform, HandleMouse(state.Selection, mouse)) == LoopStep::End) {
        return LoopStep::End;
    }
    const bool changed = platform.Present(state.TheScreen);
    state.Quiet = settled && !changed;
    state.TheScreen.Clear(Black);
    return LoopStep::Continue;
}

void RunMainLoop(ProgramState& state, Platform& platform) {
    for (;;) {
        if (state.Quiet) {
            platform.WaitForEvent();
            state.Quiet = false;
        }
        const WindowEvent event = platform.PollEvent();
        if (event.Kind == EventKind::Close) {
            return;
        }
        if (event.Kind == EventKind::Control && DispatchControl(state, platform, event.Control) == LoopStep::End) {
            return;
        }
        // Every pending event is handled before a frame runs.
        if (event.Kind != EventKind::None) {
            continue;
        }
        if (RunFrame(state, platform) == LoopStep::End) {
            return;
        }
    }
}

int RunClipmill(Platform& platform) {
    std::unique_ptr<ProgramState> state;
    StartupOutcome outcome = StartupOutcome::FacilityFailed;
    try {
        state = std::make_unique<ProgramState>();
        outcome = Startup(*state, platform);
    } catch (const std::bad_alloc&) {
        // The colour tables alone take 18 MiB; without them, or without the window, there is nothing to run.
        state.reset();
        ShowStartFailure(platform);
    }
    if (outcome == StartupOutcome::Ready) {
        RunMainLoop(*state, platform);
    }
    platform.Shutdown();
    return 0;
}

}  // namespace clipmill
