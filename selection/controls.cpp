#include "selection/controls.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "selection/sprite_regions.h"

namespace clipmill {

namespace {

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

void Status(Effects& effects, std::string text) { effects.emplace_back(effect::StatusText{std::move(text)}); }

void Pause(Effects& effects, int milliseconds) { effects.emplace_back(effect::Pause{milliseconds}); }

// Up/Left in step mode never pass 0, and pause even when already there.
void StepBack(std::int32_t& position, std::int32_t size, Effects& effects) {
    position = position >= size ? position - size : 0;
    Pause(effects, StepPauseMs);
}

// Down/Right in step mode: the test is on the far edge before the step, so a step may overshoot the limit and
// the next one pulls the edge back to it. No pause once the edge sits exactly on the limit.
void StepForward(std::int32_t& position, std::int32_t size, std::int32_t limit, Effects& effects) {
    const std::int64_t edge = std::int64_t{position} + size;
    if (edge == limit) {
        return;
    }
    position = edge < limit ? static_cast<std::int32_t>(edge) : limit - size;
    Pause(effects, StepPauseMs);
}

void Shrink(std::int32_t& size, MoveMode& moveMode) {
    if (size > MinSelSize) {
        --size;
        moveMode = MoveMode::PixelMoves;
    }
}

void Grow(std::int32_t& size, MoveMode& moveMode) {
    if (size < MaxSelSize) {
        ++size;
        moveMode = MoveMode::PixelMoves;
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

void HandleArrow(SelectionState& s, const ArrowKey& arrow, Effects& effects) {
    std::int32_t& position = s.*arrow.Position;
    std::int32_t& size = s.*arrow.Size;
    switch (s.MoveMode) {
        case MoveMode::PixelMoves:
            if (!arrow.Forward && position > 0) {
                --position;
            } else if (arrow.Forward && position < arrow.Limit) {
                ++position;
            }
            break;
        case MoveMode::StepMoves:
            if (arrow.Forward) {
                StepForward(position, size, arrow.Limit, effects);
            } else {
                StepBack(position, size, effects);
            }
            break;
        case MoveMode::Resize:
            if (arrow.Forward) {
                Grow(size, s.MoveMode);
            } else {
                Shrink(size, s.MoveMode);
            }
            break;
    }
    s.RefreshPending = true;
    if (arrow.WaitsKeyDelay) {
        Pause(effects, s.KeyDelay);
    }
}

void ToggleStepMoves(SelectionState& s, Effects& effects) {
    const std::string sizes = Decimal(s.SelWidth) + " " + Decimal(s.SelHeight);
    if (s.MoveMode == MoveMode::PixelMoves) {
        Status(effects, " 0 Déplacement avec les fléches par STEP de " + sizes);
        s.MoveMode = MoveMode::StepMoves;
    } else if (s.MoveMode == MoveMode::StepMoves) {
        Status(effects, " 1 Déplacement avec les fléches par STEP de " + sizes);
        s.MoveMode = MoveMode::PixelMoves;
    }
    s.KeyDelay = ShiftKeyDelay;
    Pause(effects, ShiftPauseMs);
}

void StartResize(SelectionState& s, Effects& effects) {
    Status(effects, "Réglage avec les fléches de la taille du SPRITE en X:" + Decimal(s.SelWidth) +
                        " en Y:" + Decimal(s.SelHeight));
    s.KeyDelay = ResizeKeyDelay;
    effects.emplace_back(effect::RebuildMarker{s.SelWidth, s.SelHeight});
    s.MoveMode = MoveMode::Resize;
    s.RefreshPending = true;
}

// One save per press; a full table refuses the save but still latches, so a held key does not repeat the refusal.
void SaveSelection(SelectionState& s, Effects& effects) {
    if (s.SaveLatch) {
        return;
    }
    if (s.SavedCount < 0 || s.SavedCount >= SavedSpriteCapacity) {
        Status(effects, "Sauvegarde impossible : " + Decimal(SavedSpriteCapacity) + " sprites déjà sauvegardés");
    } else {
        Status(effects, "Sauvegarde du sprite numéro " + Decimal(s.SavedCount));
        const auto entry = static_cast<std::size_t>(s.SavedCount);
        s.Saved.X[entry] = s.SelX;
        s.Saved.Y[entry] = s.SelY;
        s.Saved.Width[entry] = s.SelWidth;
        s.Saved.Height[entry] = s.SelHeight;
        ++s.SavedCount;
    }
    s.SaveLatch = true;
}

// One fit per press, whether or not it found a sprite, so that a held key does not repeat it.
void FitSelection(SelectionState& s, const Picture* picture, Effects& effects) {
    const std::optional<PixelRect> fitted =
        picture != nullptr ? FitSprite(*picture, BorderBackground(*picture), {s.SelX, s.SelY, s.SelWidth, s.SelHeight})
                           : std::nullopt;
    if (!fitted) {
        Status(effects, "Aucun sprite sous le cadre");
        return;
    }
    s.SelX = fitted->X;
    s.SelY = fitted->Y;
    s.SelWidth = fitted->Width;
    s.SelHeight = fitted->Height;
    effects.emplace_back(effect::RebuildMarker{s.SelWidth, s.SelHeight});
    s.RefreshPending = true;
    Status(effects, "Ajustement du SPRITE en X:" + Decimal(s.SelX) + " Y:" + Decimal(s.SelY) + " taille " +
                        Decimal(s.SelWidth) + "x" + Decimal(s.SelHeight));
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

Effects HandleKeys(SelectionState& selection, const KeyboardState& keys, const Picture* picture) {
    Effects effects;
    if (keys.Down(Scan::F1)) {
        effects.emplace_back(effect::ReleaseMouse{});
        effects.emplace_back(effect::ControlEnabled{Control::ExportPaletteButton, true});
        effects.emplace_back(effect::ControlEnabled{Control::ExportSpriteButton, true});
        effects.emplace_back(effect::ControlText{Control::EnterButton, "Enter Clipmill"});
    }
    if (keys.Down(Scan::Escape)) {
        effects.emplace_back(effect::EndProgram{});
        return effects;
    }

    for (const ArrowKey& arrow : ArrowKeys) {
        if (keys.Down(arrow.ScanCode)) {
            HandleArrow(selection, arrow, effects);
        }
    }

    if (keys.Down(Scan::LeftCtrl)) {
        selection.KeyDelay = CtrlKeyDelay;
    } else if (keys.Down(Scan::LeftShift)) {
        ToggleStepMoves(selection, effects);
    } else if (keys.Down(Scan::X)) {
        StartResize(selection, effects);
    } else if (keys.Down(Scan::W) || keys.Down(Scan::Z)) {
        SaveSelection(selection, effects);
    } else {
        if (selection.MoveMode == MoveMode::Resize) {
            selection.MoveMode = MoveMode::PixelMoves;
        }
        selection.KeyDelay = 0;
        selection.SaveLatch = false;
    }

    // Read after the row above, which it leaves as it is.
    if (keys.Down(Scan::S)) {
        if (!selection.FitLatch) {
            FitSelection(selection, picture, effects);
            selection.FitLatch = true;
        }
    } else {
        selection.FitLatch = false;
    }
    return effects;
}

Effects HandleMouse(SelectionState& selection, const MouseState& mouse) {
    Effects effects;
    if (mouse.Left) {
        effects.emplace_back(
            effect::DrawText{LeftButtonTextX, LeftButtonTextY, "Bouton Gauche", LeftButtonFront, LeftButtonBack});
    }
    // A frame in which the mouse resizes (or the right button is held) shows the picture over the marker.
    if (mouse.Right) {
        ApplyWheel(selection.SelHeight, mouse.Wheel);
        effects.emplace_back(effect::DrawPicture{});
    } else if (mouse.Wheel != 0) {
        ApplyWheel(selection.SelWidth, mouse.Wheel);
        effects.emplace_back(effect::DrawPicture{});
    }
    if (mouse.Left && mouse.Right) {
        effects.emplace_back(effect::ReleaseMouse{});
        effects.emplace_back(effect::AskToQuit{});
    }
    return effects;
}

}  // namespace clipmill
