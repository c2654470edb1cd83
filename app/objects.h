#pragma once

// The numbers by which the program addresses its window, controls, sprites and images, and the layout
// values every position is computed from.
namespace clipmill {

constexpr int WindowWidth = 1250;
constexpr int WindowHeight = 665;
constexpr int PanelWidth = 105;

constexpr int ScreenX = 5;
constexpr int ScreenY = 5;
constexpr int ScreenWidth = WindowWidth - PanelWidth - 10;  // 1135
constexpr int ScreenHeight = WindowHeight - 30;             // 635

// Sprites.
constexpr int MarkerSprite = 0;
constexpr int PictureSprite = 1;
// Images.
constexpr int SampleImage = 2;
constexpr int PreviewImage = 3;
constexpr int PictureImage = 10;

// Controls.
constexpr int EnterButton = 1;
constexpr int AnimationButton = 2;
constexpr int LoadImageButton = 3;
constexpr int ExportPaletteButton = 9;
constexpr int ExportSpriteButton = 10;
constexpr int PreviewButtonSmall = 11;
constexpr int PreviewButtonLarge = 12;
constexpr int SizeLabel = 21;
constexpr int SecondSizeLabel = 22;
constexpr int FirstHelpLabel = 31;

}  // namespace clipmill
