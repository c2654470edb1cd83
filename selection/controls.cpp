#include "selection/controls.h"

#include <cstdint>
#include <optional>
#include <string>

#include "platform/controls.h"
#include "selection/marker.h"
#include "selection/sprite_regions.h"

namespace clipmill {

namespace {

constexpr std::int32_t PixelMoves = 0;
constexpr std::int32_t StepMoves = 1;
constexpr std::int32_t Resize = 3;

constexpr int StepPauseMs = 250;
constexpr int ShiftPauseMs = 400;
constexpr std::int32_t CtrlKeyDelay = 100;
constexpr std::int32_t ShiftKeyDelay = 500;
constexpr std::int32_t ResizeKeyDelay = 100;

constexpr ColourValue LeftButtonFront = MakeColour(255, 0, 0);
constexpr ColourValue LeftButtonBack = MakeColour(255, 255, 0);
constexpr int LeftButtonTextX = 0;
constexpr int LeftButtonTextY = 300;

std::string Decimal(std::int32_t value) { return std::to_string(value); }

// Up/Left in step mode never pass 0, and pause even when already there.
void StepBack(std::int32_t& position, std::int32_t size, Platform& platform) {
    position = position >= size ? position - size : 0;
    platform.Pause(StepPauseMs);
}

// Down/Right in step mode: the test is on the far edge before the step, so a step may overshoot the limit and
// the next one pulls the edge back to it. No pause once the edge sits exactly on the limit.
void StepForward(std::int32_t& position, std::int32_t size, std::int32_t limit, Platform& platform) {
    const std::int64_t edge = std::int64_t{position} + size;
    if (edge == limit) {
        return;
    }
    position = edge < limit ? static_cast<std::int32_t>(edge) : limit - size;
    platform.Pause(StepPauseMs);
}

void Shrink(std::int32_t& size, std::int32_t& moveMode) {
    if (size > MinSelSize) {
        --size;
        moveMode = PixelMoves;
    }
}

void Grow(std::int32_t& size, std::int32_t& moveMode) {
    if (size < MaxSelSize) {
        ++size;
        moveMode = PixelMoves;
    }
}

// What an arrow moves or resizes. Back arrows go toward 0, forward arrows toward the limit; only Up and Down
// wait KeyDelay after acting.
struct ArrowKey {
    int ScanCode;
    std::int32_t SelectionState::*Position;
    std::int32_t SelectionState::*Size;
    bool Forward;
    std::int32_t Limit;
    bool WaitsKeyDelay;
};

// In this order: each arrow sees what the arrows before it did, a MoveMode change included.
// clang-format off
constexpr ArrowKey ArrowKeys[] = {
    // key        position               size                         forward  limit    waits KeyDelay
    {Scan::Up,    &SelectionState::SelY, &SelectionState::SelHeight, false,   MaxSelY, true},
    {Scan::Down,  &SelectionState::SelY, &SelectionState::SelHeight, true,    MaxSelY, true},
    {Scan::Left,  &SelectionState::SelX, &SelectionState::SelWidth,  false,   MaxSelX, false},
    {Scan::Right, &SelectionState::SelX, &SelectionState::SelWidth,  true,    MaxSelX, false},
};
// clang-format on

void HandleArrow(SelectionState& s, const ArrowKey& arrow, Platform& platform) {
    std::int32_t& position = s.*arrow.Position;
    std::int32_t& size = s.*arrow.Size;
    if (s.MoveMode == PixelMoves) {
        if (!arrow.Forward && position > 0) {
            --position;
        } else if (arrow.Forward && position < arrow.Limit) {
            ++position;
        }
    } else if (s.MoveMode == StepMoves) {
        if (arrow.Forward) {
            StepForward(position, size, arrow.Limit, platform);
        } else {
            StepBack(position, size, platform);
        }
    } else if (s.MoveMode == Resize) {
        if (arrow.Forward) {
            Grow(size, s.MoveMode);
        } else {
            Shrink(size, s.MoveMode);
        }
    }
    s.RefreshPending = 1;
    if (arrow.WaitsKeyDelay) {
        platform.Pause(s.KeyDelay);
    }
}

void ToggleStepMoves(SelectionState& s, Platform& platform) {
    const std::string sizes = Decimal(s.SelWidth) + " " + Decimal(s.SelHeight);
    if (s.MoveMode == PixelMoves) {
        platform.SetStatusText(" 0 Déplacement avec les fléches par STEP de " + sizes);
        s.MoveMode = StepMoves;
    } else if (s.MoveMode == StepMoves) {
        platform.SetStatusText(" 1 Déplacement avec les fléches par STEP de " + sizes);
        s.MoveMode = PixelMoves;
    }
    s.KeyDelay = ShiftKeyDelay;
    platform.Pause(ShiftPauseMs);
}

void StartResize(SelectionState& s, GraphicsSlots& slots, Platform& platform) {
    platform.SetStatusText("Réglage avec les fléches de la taille du SPRITE en X:" + Decimal(s.SelWidth) +
                           " en Y:" + Decimal(s.SelHeight));
    s.KeyDelay = ResizeKeyDelay;
    MakeMarker(slots, s.SelWidth, s.SelHeight);
    s.MoveMode = Resize;
    s.RefreshPending = 1;
}

// One save per press; a full table refuses the save but still latches, so a held key does not repeat the refusal.
void SaveSelection(SelectionState& s, Platform& platform) {
    if (s.SaveLatch != 0) {
        return;
    }
    if (s.SavedCount < 0 || s.SavedCount >= SavedSpriteCapacity) {
        platform.SetStatusText("Sauvegarde impossible : " + Decimal(SavedSpriteCapacity) + " sprites déjà sauvegardés");
    } else {
        platform.SetStatusText("Sauvegarde du sprite numéro " + Decimal(s.SavedCount));
        const auto entry = static_cast<std::size_t>(s.SavedCount);
        s.Saved.X[entry] = s.SelX;
        s.Saved.Y[entry] = s.SelY;
        s.Saved.Width[entry] = s.SelWidth;
        s.Saved.Height[entry] = s.SelHeight;
        ++s.SavedCount;
    }
    s.SaveLatch = 1;
}

// One fit per press, whether or not it found a sprite, so that a held key does not repeat it.
void FitSelection(SelectionState& s, GraphicsSlots& slots, Platform& platform) {
    const auto& picture = slots.Sprites[PictureSprite].Image;
    const std::optional<PixelRect> fitted =
        picture ? FitSprite(*picture, BorderBackground(*picture), {s.SelX, s.SelY, s.SelWidth, s.SelHeight})
                : std::nullopt;
    if (!fitted) {
        platform.SetStatusText("Aucun sprite sous le cadre");
        return;
    }
    s.SelX = fitted->X;
    s.SelY = fitted->Y;
    s.SelWidth = fitted->Width;
    s.SelHeight = fitted->Height;
    MakeMarker(slots, s.SelWidth, s.SelHeight);
    s.RefreshPending = 1;
    platform.SetStatusText("Ajustement du SPRITE en X:" + Decimal(s.SelX) + " Y:" + Decimal(s.SelY) + " taille " +
                           Decimal(s.SelWidth) + "x" + Decimal(s.SelHeight));
}

void DrawPictureAgain(const GraphicsSlots& slots, Screen& screen) {
    const auto& picture = slots.Sprites[PictureSprite].Image;
    if (picture) {
        screen.DrawOpaque(*picture, 0, 0);
    }
}

// Only the wheel's sign counts: one frame changes a size by at most one pixel.
void ApplyWheel(std::int32_t& size, int wheel) {
    if (wheel < 0 && size > MinSelSize) {
        --size;
    } else if (wheel > 0 && size < MaxSelSize) {
        ++size;
    }
}

}  // namespace

bool HandleKeys(SelectionState& selection, GraphicsSlots& slots, Platform& platform, const KeyboardState& keys) {
    if (keys.Down(Scan::F1)) {
        platform.ReleaseMouse();
        platform.SetControlEnabled(ExportPaletteButton, true);
        platform.SetControlEnabled(ExportSpriteButton, true);
        platform.SetControlText(EnterButton, "Enter Clipmill");
    }
    if (keys.Down(Scan::Escape)) {
        return true;
    }

    for (const ArrowKey& arrow : ArrowKeys) {
        if (keys.Down(arrow.ScanCode)) {
            HandleArrow(selection, arrow, platform);
        }
    }

    if (keys.Down(Scan::LeftCtrl)) {
        selection.KeyDelay = CtrlKeyDelay;
    } else if (keys.Down(Scan::LeftShift)) {
        ToggleStepMoves(selection, platform);
    } else if (keys.Down(Scan::X)) {
        StartResize(selection, slots, platform);
    } else if (keys.Down(Scan::W) || keys.Down(Scan::Z)) {
        SaveSelection(selection, platform);
    } else {
        if (selection.MoveMode == Resize) {
            selection.MoveMode = PixelMoves;
        }
        selection.KeyDelay = 0;
        selection.SaveLatch = 0;
    }

    // Read after the row above, which it leaves as it is.
    if (keys.Down(Scan::S)) {
        if (selection.FitLatch == 0) {
            FitSelection(selection, slots, platform);
            selection.FitLatch = 1;
        }
    } else {
        selection.FitLatch = 0;
    }
    return false;
}

bool HandleMouse(SelectionState& selection, const GraphicsSlots& slots, Screen& screen, Platform& platform,
                 const MouseState& mouse) {
    if (mouse.Left) {
        screen.DrawText(LeftButtonTextX, LeftButtonTextY, "Bouton Gauche", LeftButtonFront, LeftButtonBack);
    }
    // A frame in which the mouse resizes (or the right button is held) shows the picture over the marker.
    if (mouse.Right) {
        ApplyWheel(selection.SelHeight, mouse.Wheel);
        DrawPictureAgain(slots, screen);
    } else if (mouse.Wheel != 0) {
        ApplyWheel(selection.SelWidth, mouse.Wheel);
        DrawPictureAgain(slots, screen);
    }
    if (mouse.Left && mouse.Right) {
        platform.ReleaseMouse();
        return true;
    }
    return false;
}

}  // namespace clipmill
