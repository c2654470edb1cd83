#include <memory>
#include <string>
#include <variant>

#include "app/clipmill.h"
#include "app/controls.h"
#include "assets/sample_picture.h"
#include "platform/decode/decode.h"
#include "selection/marker.h"

namespace clipmill {

namespace {

constexpr const char* WindowTitle = "TI-83 CE Premium -  Clipmill by Varnedo v2.1 (09-2016)";
constexpr int ColumnX = WindowWidth - PanelWidth;     // 1145
constexpr int LabelX = WindowWidth - PanelWidth - 3;  // 1142

struct ButtonSpec {
    int Number;
    int Y;
    const char* Text;
};
constexpr ButtonSpec PushButtons[] = {
    {EnterButton, 5, "Enter Clipmill"},
    {AnimationButton, 35, "Animation"},
    // Above the client area: never visible, reachable only through the keyboard focus order.
    {LoadImageButton, -70, "Load Image"},
    {ExportPaletteButton, 105, "Export => PALETTE"},
    {ExportSpriteButton, 135, "Export => SPRITE"},
};

struct LabelSpec {
    int Number;
    int Y;
    const char* Text;
};
constexpr LabelSpec HelpLabels[] = {
    {FirstHelpLabel, 410, "* Keys = Move"},           {FirstHelpLabel + 1, 440, "* Left Shift = Move By STEP"},
    {FirstHelpLabel + 2, 480, "* Left Ctrl = Slow"},  {FirstHelpLabel + 3, 520, "* W or Z = Save Sprite"},
    {FirstHelpLabel + 4, 560, "* X + Keys = Resize"}, {FirstHelpLabel + 5, 600, "* S = Fit Sprite"},
};

std::string SizeText(const SelectionState& selection) {
    return "Sprite Size " + std::to_string(selection.SelWidth) + "x" + std::to_string(selection.SelHeight);
}

}  // namespace

void ShowStartFailure(Platform& platform) {
    platform.ShowMessage("Error", "Can't open the sprite system", MessageButtons::Ok);
}

StartupOutcome Startup(ProgramState& state, Platform& platform) {
    FillSymbolAlphabet(state.Colours);
    FillCalculatorPalette(state.Palette);

    // The window does not exist yet, so the box has no owner.
    if (!platform.StartScreenFacility() || !platform.StartKeyboardReader() || !platform.StartMouseReader()) {
        ShowStartFailure(platform);
        return StartupOutcome::FacilityFailed;
    }

    platform.OpenWindow(WindowWidth, WindowHeight, WindowTitle);
    for (const ButtonSpec& button : PushButtons) {
        platform.CreatePushButton(button.Number, Rect{ColumnX, button.Y, 100, 25}, button.Text);
    }
    platform.SetControlEnabled(AnimationButton, false);
    platform.SetControlEnabled(ExportPaletteButton, false);
    platform.SetControlEnabled(ExportSpriteButton, false);

    platform.OpenScreen(Rect{ScreenX, ScreenY, ScreenWidth, ScreenHeight});
    platform.ReleaseMouse();
    platform.CreateStatusBar(WindowWidth, "Bienvenue...");

    // The sample is ours and known to decode; a failure would only leave the slots empty.
    auto decoded = DecodePicture(SamplePicturePng());
    if (auto* picture = std::get_if<Picture>(&decoded)) {
        auto shared = std::make_shared<const Picture>(std::move(*picture));
        state.Slots.Sprites[PictureSprite] = Sprite{shared, shared->Width, shared->Height, Black};
        state.Slots.Images[SampleImage] = shared;
    }
    const Picture noImage;
    const Picture& sample = state.Slots.Images[SampleImage] ? *state.Slots.Images[SampleImage] : noImage;

    // The size labels are written before the selection gets its start-up size, so they read 0x0.
    platform.CreateLabel(SizeLabel, Rect{LabelX, 170, 100, 20}, SizeText(state.Selection));
    platform.CreateImageButton(PreviewButtonSmall, Rect{WindowWidth - PanelWidth + 24, 190, 50, 50}, sample);
    platform.CreateLabel(SecondSizeLabel, Rect{LabelX, 270, 100, 20}, SizeText(state.Selection));
    platform.CreateImageButton(PreviewButtonLarge, Rect{ColumnX, 290, 90, 90}, sample);
    for (const LabelSpec& label : HelpLabels) {
        platform.CreateLabel(label.Number, Rect{LabelX, label.Y, 100, 30}, label.Text);
    }

    state.Slots.Sprites[MarkerSprite] = MakeMarker(36, 36);
    platform.SetMousePosition(200, 200);
    state.Selection.SelWidth = 32;
    state.Selection.SelHeight = 32;
    return StartupOutcome::Ready;
}

}  // namespace clipmill
