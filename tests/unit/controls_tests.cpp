#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/fake/fake_platform.h"
#include "selection/controls.h"
#include "selection/marker.h"

namespace clipmill {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The part of the selection state a key row reads and writes.
struct Sel {
    int X = 0;
    int Y = 0;
    int W = 32;
    int H = 32;
    int Mode = 0;
    int Delay = 0;
    bool operator==(const Sel&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sel& s) {
    return out << "{X " << s.X << ", Y " << s.Y << ", " << s.W << "x" << s.H << ", mode " << s.Mode << ", delay "
               << s.Delay << "}";
}

SelectionState Make(const Sel& s) {
    SelectionState state;
    state.SelX = s.X;
    state.SelY = s.Y;
    state.SelWidth = s.W;
    state.SelHeight = s.H;
    state.MoveMode = s.Mode;
    state.KeyDelay = s.Delay;
    return state;
}

Sel Read(const SelectionState& state) {
    return Sel{state.SelX, state.SelY, state.SelWidth, state.SelHeight, state.MoveMode, state.KeyDelay};
}

KeyboardState Keys(std::initializer_list<int> codes) {
    KeyboardState keys;
    for (int code : codes) {
        keys.Press(code);
    }
    return keys;
}

struct Rig {
    FakePlatform platform;
    GraphicsSlots slots;
    SelectionState state;

    Rig() { MakeMarker(slots, 36, 36); }
    explicit Rig(const Sel& s) : Rig() { state = Make(s); }

    bool Press(std::initializer_list<int> codes) { return HandleKeys(state, slots, platform, Keys(codes)); }
};

// ---- Arrow keys -------------------------------------------------------------------------------------------------

struct ArrowRow {
    const char* Name;
    Sel Before;
    std::vector<int> Keys;
    Sel After;
    std::vector<int> Pauses;
};

void PrintTo(const ArrowRow& row, std::ostream* out) { *out << row.Name; }

class ArrowTable : public ::testing::TestWithParam<ArrowRow> {};

// KeyDelay 500 before the frame tells the arrow's KeyDelay pause apart from the step pause; the none-row then
// clears it. Resize rows hold Left Ctrl so that the MoveMode the arrow leaves stays visible (Ctrl sets 100).
constexpr int D = 500;
constexpr int Up = Scan::Up;
constexpr int Down = Scan::Down;
constexpr int Left = Scan::Left;
constexpr int Right = Scan::Right;
constexpr int Ctrl = Scan::LeftCtrl;

// clang-format off
const ArrowRow ArrowRows[] = {
    // Pixel moves: the corner is bounded, 0..800 and 0..650 inclusive.
    {"PixelUp", {5, 10, 20, 8, 0, D}, {Up}, {5, 9, 20, 8, 0, 0}, {D}},
    {"PixelUpAtTopStillPauses", {5, 0, 20, 8, 0, D}, {Up}, {5, 0, 20, 8, 0, 0}, {D}},
    {"PixelDown", {5, 10, 20, 8, 0, D}, {Down}, {5, 11, 20, 8, 0, 0}, {D}},
    {"PixelDownReaches650", {5, 649, 20, 8, 0, D}, {Down}, {5, 650, 20, 8, 0, 0}, {D}},
    {"PixelDownAt650", {5, 650, 20, 8, 0, D}, {Down}, {5, 650, 20, 8, 0, 0}, {D}},
    {"PixelLeft", {5, 10, 20, 8, 0, D}, {Left}, {4, 10, 20, 8, 0, 0}, {}},
    {"PixelLeftAtZero", {0, 10, 20, 8, 0, D}, {Left}, {0, 10, 20, 8, 0, 0}, {}},
    {"PixelRight", {5, 10, 20, 8, 0, D}, {Right}, {6, 10, 20, 8, 0, 0}, {}},
    {"PixelRightAt800", {800, 10, 20, 8, 0, D}, {Right}, {800, 10, 20, 8, 0, 0}, {}},
    {"PixelAllFour", {5, 10, 20, 8, 0, D}, {Up, Down, Left, Right}, {5, 10, 20, 8, 0, 0}, {D, D}},

    // Step moves by the selection's own size, 250 ms inside the action.
    {"StepUp", {5, 20, 20, 8, 1, D}, {Up}, {5, 12, 20, 8, 1, 0}, {250, D}},
    {"StepUpStopsAtZero", {5, 5, 20, 8, 1, D}, {Up}, {5, 0, 20, 8, 1, 0}, {250, D}},
    {"StepUpAtZeroStillPauses", {5, 0, 20, 8, 1, D}, {Up}, {5, 0, 20, 8, 1, 0}, {250, D}},
    {"StepDown", {5, 600, 20, 8, 1, D}, {Down}, {5, 608, 20, 8, 1, 0}, {250, D}},
    {"StepDownOvershoots", {5, 640, 20, 8, 1, D}, {Down}, {5, 648, 20, 8, 1, 0}, {250, D}},
    {"StepDownPullsBack", {5, 648, 20, 8, 1, D}, {Down}, {5, 642, 20, 8, 1, 0}, {250, D}},
    {"StepDownOnEdgeNoStepPause", {5, 642, 20, 8, 1, D}, {Down}, {5, 642, 20, 8, 1, 0}, {D}},
    {"StepLeft", {50, 10, 20, 8, 1, D}, {Left}, {30, 10, 20, 8, 1, 0}, {250}},
    {"StepLeftStopsAtZero", {15, 10, 20, 8, 1, D}, {Left}, {0, 10, 20, 8, 1, 0}, {250}},
    {"StepLeftAtZeroStillPauses", {0, 10, 20, 8, 1, D}, {Left}, {0, 10, 20, 8, 1, 0}, {250}},
    {"StepRight", {100, 10, 20, 8, 1, D}, {Right}, {120, 10, 20, 8, 1, 0}, {250}},
    {"StepRightOvershoots", {770, 10, 20, 8, 1, D}, {Right}, {790, 10, 20, 8, 1, 0}, {250}},
    {"StepRightPullsBack", {790, 10, 20, 8, 1, D}, {Right}, {780, 10, 20, 8, 1, 0}, {250}},
    {"StepRightOnEdgeNoPause", {780, 10, 20, 8, 1, D}, {Right}, {780, 10, 20, 8, 1, 0}, {}},

    // Resize by one pixel; a size change returns to pixel moves, a size at its limit keeps resizing.
    {"ResizeUpShrinks", {5, 10, 20, 8, 3, D}, {Up, Ctrl}, {5, 10, 20, 7, 0, 100}, {D}},
    {"ResizeUpAtOne", {5, 10, 20, 1, 3, D}, {Up, Ctrl}, {5, 10, 20, 1, 3, 100}, {D}},
    {"ResizeDownGrows", {5, 10, 20, 8, 3, D}, {Down, Ctrl}, {5, 10, 20, 9, 0, 100}, {D}},
    {"ResizeDownAt35", {5, 10, 20, 35, 3, D}, {Down, Ctrl}, {5, 10, 20, 35, 3, 100}, {D}},
    {"ResizeLeftShrinks", {5, 10, 20, 8, 3, D}, {Left, Ctrl}, {5, 10, 19, 8, 0, 100}, {}},
    {"ResizeLeftAtOne", {5, 10, 1, 8, 3, D}, {Left, Ctrl}, {5, 10, 1, 8, 3, 100}, {}},
    {"ResizeRightGrows", {5, 10, 20, 8, 3, D}, {Right, Ctrl}, {5, 10, 21, 8, 0, 100}, {}},
    {"ResizeRightAt35", {5, 10, 35, 8, 3, D}, {Right, Ctrl}, {5, 10, 35, 8, 3, 100}, {}},
    // Up leaves resize mode, so Left after it moves instead of shrinking.
    {"ResizeUpThenLeftMoves", {5, 10, 20, 8, 3, D}, {Up, Left, Ctrl}, {4, 10, 20, 7, 0, 100}, {D}},
    // Both sizes at their limits: every arrow stays in resize mode and none moves the corner.
    {"ResizeAllAtLimits", {5, 10, 35, 1, 3, D}, {Up, Right, Ctrl}, {5, 10, 35, 1, 3, 100}, {D}},
};
// clang-format on

TEST_P(ArrowTable, MovesResizesPausesAndAsksForRefresh) {
    const ArrowRow& row = GetParam();
    Rig rig(row.Before);
    KeyboardState keys;
    for (int code : row.Keys) {
        keys.Press(code);
    }

    EXPECT_FALSE(HandleKeys(rig.state, rig.slots, rig.platform, keys));

    EXPECT_EQ(Read(rig.state), row.After);
    EXPECT_THAT(rig.platform.Pauses, ElementsAreArray(row.Pauses));
    EXPECT_EQ(rig.state.RefreshPending, 1);
    EXPECT_THAT(rig.platform.StatusTexts, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, ArrowTable, ::testing::ValuesIn(ArrowRows),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(StepMoves, DownOvershootsThenReturnsThenStays) {
    Rig rig({5, 640, 20, 8, 1, 0});
    std::vector<int> ys;
    for (int frame = 0; frame < 4; ++frame) {
        rig.Press({Scan::Down, Scan::LeftCtrl});
        ys.push_back(rig.state.SelY);
    }
    EXPECT_THAT(ys, ElementsAre(648, 642, 642, 642));
    // KeyDelay pauses use the value the previous frame left: 0 first, then Ctrl's 100.
    EXPECT_THAT(rig.platform.Pauses, ElementsAre(250, 0, 250, 100, 100, 100));
}

TEST(Resize, XWithUpMovesFirstThenShrinksToOne) {
    Rig rig({5, 10, 20, 4, 0, 0});
    rig.Press({Scan::X, Scan::Up});
    EXPECT_EQ(Read(rig.state), (Sel{5, 9, 20, 4, 3, 100}));  // arrows act before X
    std::vector<int> heights;
    for (int frame = 0; frame < 5; ++frame) {
        rig.Press({Scan::X, Scan::Up});
        heights.push_back(rig.state.SelHeight);
        EXPECT_EQ(rig.state.MoveMode, 3);
        EXPECT_EQ(rig.state.SelY, 9);
    }
    EXPECT_THAT(heights, ElementsAre(3, 2, 1, 1, 1));
    // The marker follows the size X saw at each frame.
    EXPECT_EQ(rig.slots.Sprites[MarkerSprite].Image->Height, 1);
}

TEST(Resize, LeavingXFromStepMovesEndsInPixelMoves) {
    Rig rig({5, 10, 20, 8, 1, 0});
    rig.Press({Scan::X});
    EXPECT_EQ(rig.state.MoveMode, 3);
    rig.Press({});
    EXPECT_EQ(rig.state.MoveMode, 0);
    rig.Press({Scan::Right});
    EXPECT_EQ(rig.state.SelX, 6);
}

// ---- Left Ctrl, Left Shift, X, W or Z, or none of them ----------------------------------------------------------

struct ModifierRow {
    const char* Name;
    Sel Before;
    int SaveLatch;
    std::vector<int> Keys;
    Sel After;
    std::string Status;  // "" when no status text is set
    std::vector<int> Pauses;
    bool MarkerRebuilt;
    int Refresh;
    int SavedCount;
    int SaveLatchAfter;
};

void PrintTo(const ModifierRow& row, std::ostream* out) { *out << row.Name; }

class ModifierTable : public ::testing::TestWithParam<ModifierRow> {};

constexpr int Shift = Scan::LeftShift;
constexpr int X = Scan::X;
constexpr int W = Scan::W;
constexpr int Z = Scan::Z;

// clang-format off
const ModifierRow ModifierRows[] = {
    {"Ctrl", {5, 10, 20, 8, 0, 0}, 0, {Ctrl}, {5, 10, 20, 8, 0, 100}, "", {}, false, 0, 0, 0},
    {"CtrlKeepsResizeAndLatch", {5, 10, 20, 8, 3, 0}, 1, {Ctrl}, {5, 10, 20, 8, 3, 100}, "", {}, false, 0, 0, 1},
    {"CtrlWinsOverTheOthers", {5, 10, 20, 8, 0, 0}, 0, {W, X, Shift, Ctrl}, {5, 10, 20, 8, 0, 100}, "", {}, false, 0,
     0, 0},
    {"ShiftEntersStepMoves", {5, 10, 20, 8, 0, 0}, 0, {Shift}, {5, 10, 20, 8, 1, 500},
     " 0 Déplacement avec les fléches par STEP de 20 8", {400}, false, 0, 0, 0},
    {"ShiftLeavesStepMoves", {5, 10, 20, 8, 1, 0}, 0, {Shift}, {5, 10, 20, 8, 0, 500},
     " 1 Déplacement avec les fléches par STEP de 20 8", {400}, false, 0, 0, 0},
    {"ShiftInResizeOnlySetsDelay", {5, 10, 20, 8, 3, 0}, 0, {Shift}, {5, 10, 20, 8, 3, 500}, "", {400}, false, 0, 0,
     0},
    {"ShiftWinsOverXAndW", {5, 10, 20, 8, 0, 0}, 0, {W, X, Shift}, {5, 10, 20, 8, 1, 500},
     " 0 Déplacement avec les fléches par STEP de 20 8", {400}, false, 0, 0, 0},
    {"XStartsResize", {5, 10, 20, 8, 1, 0}, 0, {X}, {5, 10, 20, 8, 3, 100},
     "Réglage avec les fléches de la taille du SPRITE en X:20 en Y:8", {}, true, 1, 0, 0},
    {"XWinsOverW", {5, 10, 20, 8, 0, 0}, 0, {W, X}, {5, 10, 20, 8, 3, 100},
     "Réglage avec les fléches de la taille du SPRITE en X:20 en Y:8", {}, true, 1, 0, 0},
    {"WSaves", {5, 10, 20, 8, 1, 100}, 0, {W}, {5, 10, 20, 8, 1, 100}, "Sauvegarde du sprite numéro 0", {}, false, 0,
     1, 1},
    {"ZSaves", {5, 10, 20, 8, 0, 0}, 0, {Z}, {5, 10, 20, 8, 0, 0}, "Sauvegarde du sprite numéro 0", {}, false, 0, 1, 1},
    {"WAndZSaveOnce", {5, 10, 20, 8, 0, 0}, 0, {W, Z}, {5, 10, 20, 8, 0, 0}, "Sauvegarde du sprite numéro 0", {},
     false, 0, 1, 1},
    {"LatchedWDoesNothing", {5, 10, 20, 8, 3, 100}, 1, {W}, {5, 10, 20, 8, 3, 100}, "", {}, false, 0, 0, 1},
    {"NoneLeavesResize", {5, 10, 20, 8, 3, 100}, 1, {}, {5, 10, 20, 8, 0, 0}, "", {}, false, 0, 0, 0},
    {"NoneKeepsStepMoves", {5, 10, 20, 8, 1, 500}, 1, {}, {5, 10, 20, 8, 1, 0}, "", {}, false, 0, 0, 0},
    {"OtherKeysCountAsNone", {5, 10, 20, 8, 3, 500}, 1, {Scan::F1 + 1, Scan::Z + 2}, {5, 10, 20, 8, 0, 0}, "", {},
     false, 0, 0, 0},
};
// clang-format on

TEST_P(ModifierTable, ActsOnTheFirstKeyDown) {
    const ModifierRow& row = GetParam();
    Rig rig(row.Before);
    rig.state.SaveLatch = row.SaveLatch;
    const auto markerBefore = rig.slots.Sprites[MarkerSprite].Image;
    KeyboardState keys;
    for (int code : row.Keys) {
        keys.Press(code);
    }

    EXPECT_FALSE(HandleKeys(rig.state, rig.slots, rig.platform, keys));

    EXPECT_EQ(Read(rig.state), row.After);
    if (row.Status.empty()) {
        EXPECT_THAT(rig.platform.StatusTexts, IsEmpty());
    } else {
        EXPECT_THAT(rig.platform.StatusTexts, ElementsAre(row.Status));
    }
    EXPECT_THAT(rig.platform.Pauses, ElementsAreArray(row.Pauses));
    const auto& marker = rig.slots.Sprites[MarkerSprite];
    EXPECT_EQ(marker.Image != markerBefore, row.MarkerRebuilt);
    if (row.MarkerRebuilt) {
        EXPECT_EQ(marker.Image->Width, row.Before.W);
        EXPECT_EQ(marker.Image->Height, row.Before.H);
    }
    EXPECT_EQ(rig.state.RefreshPending, row.Refresh);
    EXPECT_EQ(rig.state.SavedCount, row.SavedCount);
    EXPECT_EQ(rig.state.SaveLatch, row.SaveLatchAfter);
}

INSTANTIATE_TEST_SUITE_P(Rows, ModifierTable, ::testing::ValuesIn(ModifierRows),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(Keys, ArrowPauseUsesTheDelayThePreviousFrameLeft) {
    Rig rig({5, 10, 20, 8, 0, 0});
    rig.Press({Scan::Down, Scan::LeftShift});
    EXPECT_THAT(rig.platform.Pauses, ElementsAre(0, 400));
    EXPECT_EQ(rig.state.KeyDelay, 500);
    EXPECT_EQ(rig.state.MoveMode, 1);
    EXPECT_EQ(rig.state.SelY, 11);  // Down acted before Shift switched to step moves
}

TEST(Keys, HeldShiftTogglesEveryFrame) {
    Rig rig({5, 10, 20, 8, 0, 0});
    std::vector<int> modes;
    for (int frame = 0; frame < 3; ++frame) {
        rig.Press({Scan::LeftShift});
        modes.push_back(rig.state.MoveMode);
    }
    EXPECT_THAT(modes, ElementsAre(1, 0, 1));
    EXPECT_THAT(rig.platform.Pauses, ElementsAre(400, 400, 400));
}

TEST(Keys, EscapeEndsAtOnceWhateverElseIsHeld) {
    Rig rig({5, 10, 20, 8, 0, 100});
    const Sel before = Read(rig.state);
    EXPECT_TRUE(rig.Press({Scan::Escape, Scan::W, Scan::Up, Scan::Right, Scan::X, Scan::LeftShift}));
    EXPECT_EQ(Read(rig.state), before);
    EXPECT_EQ(rig.state.SavedCount, 0);
    EXPECT_EQ(rig.state.RefreshPending, 0);
    EXPECT_THAT(rig.platform.Pauses, IsEmpty());
    EXPECT_THAT(rig.platform.StatusTexts, IsEmpty());
}

TEST(Keys, F1FreesTheMouseAndEnablesExportsThenTheFrameGoesOn) {
    Rig rig({5, 10, 20, 8, 0, 0});
    rig.platform.CaptureMouse();
    rig.platform.SetControlEnabled(ExportPaletteButton, false);
    rig.platform.SetControlEnabled(ExportSpriteButton, false);
    rig.platform.SetControlText(EnterButton, "F1 to Quit Clipmill");

    EXPECT_FALSE(rig.Press({Scan::F1, Scan::Right}));

    EXPECT_FALSE(rig.platform.MouseCaptured);
    EXPECT_TRUE(rig.platform.ControlNumber(ExportPaletteButton).Enabled);
    EXPECT_TRUE(rig.platform.ControlNumber(ExportSpriteButton).Enabled);
    EXPECT_EQ(rig.platform.ControlNumber(EnterButton).Text, "Enter Clipmill");
    EXPECT_EQ(rig.state.SelX, 6);
}

TEST(Keys, F1WithEscapeStillFreesTheMouse) {
    Rig rig;
    rig.platform.CaptureMouse();
    EXPECT_TRUE(rig.Press({Scan::F1, Scan::Escape}));
    EXPECT_FALSE(rig.platform.MouseCaptured);
}

// ---- Saves ------------------------------------------------------------------------------------------------------

TEST(Saves, OnePerPressAndCtrlNeitherSavesNorClearsTheLatch) {
    Rig rig({7, 9, 20, 8, 0, 0});
    for (int frame = 0; frame < 5; ++frame) {
        rig.Press({Scan::W});
    }
    rig.Press({Scan::W, Scan::LeftCtrl});
    rig.Press({Scan::Z});
    EXPECT_EQ(rig.state.SavedCount, 1);

    rig.Press({});
    rig.state.SelX = 11;
    rig.Press({Scan::Z});
    EXPECT_EQ(rig.state.SavedCount, 2);
    EXPECT_THAT(rig.platform.StatusTexts,
                ElementsAre("Sauvegarde du sprite numéro 0", "Sauvegarde du sprite numéro 1"));
    EXPECT_EQ(rig.state.Saved.X[0], 7);
    EXPECT_EQ(rig.state.Saved.X[1], 11);
    EXPECT_EQ(rig.state.RefreshPending, 0);
    EXPECT_THAT(rig.platform.Pauses, IsEmpty());
}

TEST(Saves, RectangleOutsideThePictureIsSavedUnchanged) {
    Rig rig({800, 650, 35, 1, 0, 0});
    rig.Press({Scan::W});
    EXPECT_EQ(rig.state.Saved.X[0], 800);
    EXPECT_EQ(rig.state.Saved.Y[0], 650);
    EXPECT_EQ(rig.state.Saved.Width[0], 35);
    EXPECT_EQ(rig.state.Saved.Height[0], 1);
}

TEST(Saves, TheFourHundredAndSecondIsRefused) {
    Rig rig({0, 0, 1, 1, 0, 0});
    for (int n = 0; n < SavedSpriteCapacity; ++n) {
        rig.state.SelX = n;
        rig.state.SelHeight = 1 + n % 35;
        rig.Press({Scan::W});
        rig.Press({});
    }
    ASSERT_EQ(rig.state.SavedCount, 401);
    EXPECT_EQ(rig.platform.StatusText, "Sauvegarde du sprite numéro 400");
    EXPECT_EQ(rig.state.Saved.X[400], 400);
    EXPECT_EQ(rig.state.Saved.Height[400], 1 + 400 % 35);
    const SavedSpriteTable before = rig.state.Saved;

    rig.state.SelX = 999;
    rig.Press({Scan::W});
    EXPECT_EQ(rig.state.SavedCount, 401);
    EXPECT_EQ(rig.state.SaveLatch, 1);
    EXPECT_EQ(rig.platform.StatusText, "Sauvegarde impossible : 401 sprites déjà sauvegardés");
    EXPECT_EQ(rig.state.Saved.X, before.X);
    EXPECT_EQ(rig.state.Saved.Height, before.Height);

    // Held, the refusal is not repeated; pressed again, it is.
    const auto texts = rig.platform.StatusTexts.size();
    rig.Press({Scan::W});
    EXPECT_EQ(rig.platform.StatusTexts.size(), texts);
    rig.Press({});
    rig.Press({Scan::Z});
    EXPECT_EQ(rig.platform.StatusTexts.size(), texts + 1);
    EXPECT_EQ(rig.state.SavedCount, 401);
}

// ---- The fit key ------------------------------------------------------------------------------------------------

constexpr ColourValue Grass = MakeColour(0, 160, 0);
constexpr ColourValue Ink = MakeColour(20, 20, 200);

// A 60 x 40 picture of grass with one 5 x 7 sprite at (12, 9).
std::shared_ptr<const Picture> OneSprite() {
    Picture p = Picture::Filled(60, 40, Grass);
    for (std::int32_t y = 9; y < 16; ++y) {
        for (std::int32_t x = 12; x < 17; ++x) {
            p.At(x, y) = Ink;
        }
    }
    return std::make_shared<const Picture>(std::move(p));
}

TEST(Fit, FitsTheFrameRebuildsTheMarkerAndAsksForARefreshOncePerPress) {
    Rig rig({10, 8, 4, 4, 1, 0});
    rig.slots.Sprites[PictureSprite].Image = OneSprite();
    for (int frame = 0; frame < 4; ++frame) {
        EXPECT_FALSE(rig.Press({Scan::S}));
    }
    EXPECT_EQ(Read(rig.state), (Sel{12, 9, 5, 7, 1, 0})) << "the move mode is left as it was";
    EXPECT_EQ(rig.state.RefreshPending, 1);
    const Sprite& marker = rig.slots.Sprites[MarkerSprite];
    EXPECT_EQ(marker.Image->Width, 5);
    EXPECT_EQ(marker.Image->Height, 7);
    EXPECT_EQ(marker.Image->At(1, 1), PureRed) << "a one-pixel ring at the new size";
    EXPECT_THAT(rig.platform.StatusTexts, ElementsAre("Ajustement du SPRITE en X:12 Y:9 taille 5x7"));
    EXPECT_THAT(rig.platform.Pauses, IsEmpty());

    // Released and pressed again: a second fit, which finds the frame already fitted.
    rig.Press({});
    rig.Press({Scan::S});
    EXPECT_EQ(rig.platform.StatusTexts.size(), 2U);
}

TEST(Fit, AFrameOverBackgroundOrNoPictureMovesNothing) {
    Rig rig({30, 20, 10, 10, 0, 0});
    rig.slots.Sprites[PictureSprite].Image = OneSprite();
    const auto marker = rig.slots.Sprites[MarkerSprite].Image;
    rig.Press({Scan::S});
    EXPECT_EQ(Read(rig.state), (Sel{30, 20, 10, 10, 0, 0}));
    EXPECT_EQ(rig.state.RefreshPending, 0);
    EXPECT_EQ(rig.slots.Sprites[MarkerSprite].Image, marker);
    EXPECT_EQ(rig.platform.StatusText, "Aucun sprite sous le cadre");

    Rig empty({12, 9, 5, 5, 0, 0});
    empty.Press({Scan::S});
    EXPECT_EQ(empty.platform.StatusText, "Aucun sprite sous le cadre");
    EXPECT_EQ(Read(empty.state), (Sel{12, 9, 5, 5, 0, 0}));
}

TEST(Fit, ComesAfterTheKeyRowAndKeepsItsOwnLatch) {
    Rig rig({10, 8, 4, 4, 0, 0});
    rig.slots.Sprites[PictureSprite].Image = OneSprite();
    // W and S together: the save takes the frame as it was, then the fit moves it.
    rig.Press({Scan::W, Scan::S});
    EXPECT_EQ(rig.state.Saved.X[0], 10);
    EXPECT_EQ(rig.state.Saved.Width[0], 4);
    EXPECT_EQ(Read(rig.state), (Sel{12, 9, 5, 7, 0, 0}));
    EXPECT_THAT(rig.platform.StatusTexts,
                ElementsAre("Sauvegarde du sprite numéro 0", "Ajustement du SPRITE en X:12 Y:9 taille 5x7"));

    // S held alone is none of the row's keys: the save latch clears while the fit latch holds.
    rig.Press({Scan::S});
    EXPECT_EQ(rig.state.SaveLatch, 0);
    EXPECT_EQ(rig.state.FitLatch, 1);
    rig.Press({Scan::S, Scan::W});
    EXPECT_EQ(rig.state.SavedCount, 2);
    EXPECT_EQ(rig.state.Saved.X[1], 12);
    EXPECT_EQ(rig.platform.StatusTexts.size(), 3U) << "no second fit while S stays down";

    // X held with S: the row rebuilds the marker at the old size first, the fit then at the new one.
    rig.Press({});
    rig.state.SelWidth = 3;
    rig.Press({Scan::X, Scan::S});
    EXPECT_EQ(rig.state.MoveMode, 3);
    EXPECT_EQ(rig.slots.Sprites[MarkerSprite].Image->Width, 5);
}

// ---- Mouse ------------------------------------------------------------------------------------------------------

constexpr ColourValue PictureColour = MakeColour(0, 200, 0);
const ColourValue Yellow = MakeColour(255, 255, 0);

struct MouseRow {
    const char* Name;
    int Width;
    int Height;
    MouseState Mouse;
    int WidthAfter;
    int HeightAfter;
    bool PictureDrawn;
    bool TextDrawn;
};

void PrintTo(const MouseRow& row, std::ostream* out) { *out << row.Name; }

class MouseTable : public ::testing::TestWithParam<MouseRow> {};

// clang-format off
const MouseRow MouseRows[] = {
    {"Nothing", 20, 8, {}, 20, 8, false, false},
    {"LeftShowsText", 20, 8, {true, false, false, 0}, 20, 8, false, true},
    {"MiddleDoesNothing", 20, 8, {false, false, true, 0}, 20, 8, false, false},
    {"WheelAwayGrowsWidthByOne", 20, 8, {false, false, false, 3}, 21, 8, true, false},
    {"WheelTowardShrinksWidth", 20, 8, {false, false, false, -1}, 19, 8, true, false},
    {"WheelAtWidthOne", 1, 8, {false, false, false, -2}, 1, 8, true, false},
    {"WheelAtWidth35", 35, 8, {false, false, false, 1}, 35, 8, true, false},
    {"RightWheelAwayGrowsHeightOnly", 20, 8, {false, true, false, 3}, 20, 9, true, false},
    {"RightWheelTowardShrinksHeight", 20, 8, {false, true, false, -5}, 20, 7, true, false},
    {"RightWheelTowardAtHeightOne", 20, 1, {false, true, false, -1}, 20, 1, true, false},
    {"RightWheelAwayAtHeight35", 20, 35, {false, true, false, 1}, 20, 35, true, false},
    {"RightAloneRedrawsPicture", 20, 8, {false, true, false, 0}, 20, 8, true, false},
    {"LeftAndWheel", 20, 8, {true, false, false, 1}, 21, 8, true, true},
};
// clang-format on

bool AnyPixel(const Screen& screen, ColourValue colour) {
    for (ColourValue p : screen.Pixels().Pixels) {
        if (p == colour) {
            return true;
        }
    }
    return false;
}

TEST_P(MouseTable, WheelAndButtons) {
    const MouseRow& row = GetParam();
    Rig rig({5, 10, row.Width, row.Height, 0, 0});
    rig.slots.Sprites[PictureSprite].Image = std::make_shared<const Picture>(Picture::Filled(4, 4, PictureColour));
    Screen screen(200, 400);

    EXPECT_FALSE(HandleMouse(rig.state, rig.slots, screen, rig.platform, row.Mouse));

    EXPECT_EQ(rig.state.SelWidth, row.WidthAfter);
    EXPECT_EQ(rig.state.SelHeight, row.HeightAfter);
    EXPECT_EQ(screen.Pixel(0, 0) == PictureColour, row.PictureDrawn);
    EXPECT_EQ(AnyPixel(screen, Yellow), row.TextDrawn);
    if (row.TextDrawn) {
        EXPECT_EQ(screen.Pixel(0, 300), Yellow);  // the text's top-left corner, a background pixel
        EXPECT_TRUE(AnyPixel(screen, MakeColour(255, 0, 0)));
    }
    // The wheel neither refreshes the preview nor rebuilds the marker nor writes a status text.
    EXPECT_EQ(rig.state.RefreshPending, 0);
    EXPECT_EQ(rig.slots.Sprites[MarkerSprite].Image->Width, 36);
    EXPECT_THAT(rig.platform.StatusTexts, IsEmpty());
    EXPECT_THAT(rig.platform.Messages, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, MouseTable, ::testing::ValuesIn(MouseRows),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(MouseQuit, BothButtonsReleaseTheMouseAndAskToQuit) {
    Rig rig({5, 10, 20, 8, 0, 0});
    rig.platform.CaptureMouse();
    rig.platform.SetControlText(EnterButton, "F1 to Quit Clipmill");
    rig.platform.Calls.clear();
    Screen screen(64, 64);

    EXPECT_TRUE(HandleMouse(rig.state, rig.slots, screen, rig.platform, MouseState{true, true, false, 0}));
    EXPECT_THAT(rig.platform.Calls, ElementsAre("ReleaseMouse"));
    EXPECT_FALSE(rig.platform.MouseCaptured);
    EXPECT_EQ(rig.platform.ControlNumber(EnterButton).Text, "F1 to Quit Clipmill");
    EXPECT_EQ(Read(rig.state), (Sel{5, 10, 20, 8, 0, 0}));
}

}  // namespace
}  // namespace clipmill
