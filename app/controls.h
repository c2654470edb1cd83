#pragma once

#include "selection/effects.h"

// The numbers by which the program addresses the controls of its window through the Platform calls, and which
// its button presses come back with. app/ creates and places them.
namespace clipmill {

// Push buttons.
constexpr int EnterButton = 1;
constexpr int AnimationButton = 2;
constexpr int LoadImageButton = 3;
constexpr int ExportPaletteButton = 9;
constexpr int ExportSpriteButton = 10;
// Image buttons.
constexpr int PreviewButtonSmall = 11;
constexpr int PreviewButtonLarge = 12;
// Labels.
constexpr int SizeLabel = 21;
constexpr int SecondSizeLabel = 22;
constexpr int FirstHelpLabel = 31;

// The number of a control the selection names.
constexpr int NumberOf(Control control) {
    switch (control) {
        case Control::EnterButton:
            return EnterButton;
        case Control::ExportPaletteButton:
            return ExportPaletteButton;
        case Control::ExportSpriteButton:
            return ExportSpriteButton;
        case Control::PreviewButtonSmall:
            return PreviewButtonSmall;
        case Control::PreviewButtonLarge:
            return PreviewButtonLarge;
        case Control::SizeLabel:
            return SizeLabel;
    }
    return 0;
}

}  // namespace clipmill
