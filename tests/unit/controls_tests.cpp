#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "selection/controls.h"
#include "tests/support/effect_printing.h"

namespace clipmill {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The part of the selection state a key row reads and writes; Mode holds MoveMode's numbers (0, 1, 3).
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
    state.MoveMode = static_cast<MoveMode>(s.Mode);
    state.KeyDelay = s.Delay;
    return state;
}

Sel Read(const SelectionState& state) {
    return Sel{state.SelX,    state.SelY, state.SelWidth, state.SelHeight, static_cast<int>(state.MoveMode),
               state.KeyDelay};
}

KeyboardState Keys(const std::vector<int>& codes) {
    KeyboardState keys;
    for (int code : codes) {
        keys.Press(code);
    }
    return keys;
}

Effect Status(const std::string& text) { return effect::StatusText{text}; }
Effect Wait(int milliseconds) { return effect::Pause{milliseconds}; }
Effect Marker(int width, int height) { return effect::RebuildMarker{width, height}; }

// The texts and pauses of a run of frames, in order.
std::vector<std::string> StatusTexts(const Effects& effects) {
    std::vector<std::string> texts;
    for (const Effect& e : effects) {
        if (const auto* status = std::get_if<effect::StatusText>(&e)) {
            texts.push_back(status->Text);
        }
    }
    return texts;
}

std::vector<int> Pauses(const Effects& effects) {
    std::vector<int> pauses;
    for (const Effect& e : effects) {
        if (const auto* pause = std::get_if<effect::Pause>(&e)) {
            pauses.push_back(pause->Milliseconds);
        }
    }
    return pauses;
}

struct Rig {
    SelectionState state;
    std::shared_ptr<const Picture> picture;  // the picture on the screen, for the fit key
    Effects log;                             // every frame's effects, in order

    Rig() = default;
    explicit Rig(const Sel& s) : state(Make(s)) {}

    // One frame's keys; returns that frame's effects.
    Effects Press(std::initializer_list<int> codes) {
        Effects effects = HandleKeys(state, Keys(codes), picture.get());
        log.insert(log.end(), effects.begin(), effects.end());
        return effects;
    }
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
    SelectionState state = Make(row.Before);

    const Effects effects = HandleKeys(state, Keys(row.Keys), nullptr);

    EXPECT_EQ(Read(state), row.After);
    // Pauses and nothing else: no status text, no marker.
    Effects pauses;
    for (int ms : row.Pauses) {
        pauses.push_back(Wait(ms));
    }
    EXPECT_THAT(effects, ElementsAreArray(pauses));
    EXPECT_TRUE(state.RefreshPending);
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
    EXPECT_THAT(rig.log, ElementsAre(Wait(250), Wait(0), Wait(250), Wait(100), Wait(100), Wait(100)));
}

TEST(Resize, XWithUpMovesFirstThenShrinksToOne) {
    Rig rig({5, 10, 20, 4, 0, 0});
    rig.Press({Scan::X, Scan::Up});
    EXPECT_EQ(Read(rig.state), (Sel{5, 9, 20, 4, 3, 100}));  // arrows act before X
    std::vector<int> heights;
    for (int frame = 0; frame < 5; ++frame) {
        const Effects effects = rig.Press({Scan::X, Scan::Up});
        heights.push_back(rig.state.SelHeight);
        EXPECT_EQ(rig.state.MoveMode, MoveMode::Resize);
        EXPECT_EQ(rig.state.SelY, 9);
        // The marker follows the size X saw at each frame.
        const std::string status =
            "Réglage avec les fléches de la taille du SPRITE en X:20 en Y:" + std::to_string(rig.state.SelHeight);
        EXPECT_THAT(effects, ElementsAre(Wait(100), Status(status), Marker(20, rig.state.SelHeight)));
    }
    EXPECT_THAT(heights, ElementsAre(3, 2, 1, 1, 1));
}

TEST(Resize, LeavingXFromStepMovesEndsInPixelMoves) {
    Rig rig({5, 10, 20, 8, 1, 0});
    rig.Press({Scan::X});
    EXPECT_EQ(rig.state.MoveMode, MoveMode::Resize);
    rig.Press({});
    EXPECT_EQ(rig.state.MoveMode, MoveMode::PixelMoves);
    rig.Press({Scan::Right});
    EXPECT_EQ(rig.state.SelX, 6);
}

// ---- Left Ctrl, Left Shift, X, W or Z, or none of them ----------------------------------------------------------

struct ModifierRow {
    const char* Name;
    Sel Before;
    bool SaveLatch;
    std::vector<int> Keys;
    Sel After;
    Effects Expected;
    bool Refresh;
    int SavedCount;
    bool SaveLatchAfter;
};

void PrintTo(const ModifierRow& row, std::ostream* out) { *out << row.Name; }

class ModifierTable : public ::testing::TestWithParam<ModifierRow> {};

constexpr int Shift = Scan::LeftShift;
constexpr int X = Scan::X;
constexpr int W = Scan::W;
constexpr int Z = Scan::Z;

const std::string ToSteps = " 0 Déplacement avec les fléches par STEP de 20 8";
const std::string ToPixels = " 1 Déplacement avec les fléches par STEP de 20 8";
const std::string Resizing = "Réglage avec les fléches de la taille du SPRITE en X:20 en Y:8";
const std::string Saved0 = "Sauvegarde du sprite numéro 0";

// clang-format off
const ModifierRow ModifierRows[] = {
    {"Ctrl", {5, 10, 20, 8, 0, 0}, false, {Ctrl}, {5, 10, 20, 8, 0, 100}, {}, false, 0, false},
    {"CtrlKeepsResizeAndLatch", {5, 10, 20, 8, 3, 0}, true, {Ctrl}, {5, 10, 20, 8, 3, 100}, {}, false, 0, true},
    {"CtrlWinsOverTheOthers", {5, 10, 20, 8, 0, 0}, false, {W, X, Shift, Ctrl}, {5, 10, 20, 8, 0, 100}, {}, false, 0,
     false},
    {"ShiftEntersStepMoves", {5, 10, 20, 8, 0, 0}, false, {Shift}, {5, 10, 20, 8, 1, 500},
     {Status(ToSteps), Wait(400)}, false, 0, false},
    {"ShiftLeavesStepMoves", {5, 10, 20, 8, 1, 0}, false, {Shift}, {5, 10, 20, 8, 0, 500},
     {Status(ToPixels), Wait(400)}, false, 0, false},
    {"ShiftInResizeOnlySetsDelay", {5, 10, 20, 8, 3, 0}, false, {Shift}, {5, 10, 20, 8, 3, 500}, {Wait(400)}, false,
     0, false},
    {"ShiftWinsOverXAndW", {5, 10, 20, 8, 0, 0}, false, {W, X, Shift}, {5, 10, 20, 8, 1, 500},
     {Status(ToSteps), Wait(400)}, false, 0, false},
    {"XStartsResize", {5, 10, 20, 8, 1, 0}, false, {X}, {5, 10, 20, 8, 3, 100}, {Status(Resizing), Marker(20, 8)},
     true, 0, false},
    {"XWinsOverW", {5, 10, 20, 8, 0, 0}, false, {W, X}, {5, 10, 20, 8, 3, 100}, {Status(Resizing), Marker(20, 8)},
     true, 0, false},
    {"WSaves", {5, 10, 20, 8, 1, 100}, false, {W}, {5, 10, 20, 8, 1, 100}, {Status(Saved0)}, false, 1, true},
    {"ZSaves", {5, 10, 20, 8, 0, 0}, false, {Z}, {5, 10, 20, 8, 0, 0}, {Status(Saved0)}, false, 1, true},
    {"WAndZSaveOnce", {5, 10, 20, 8, 0, 0}, false, {W, Z}, {5, 10, 20, 8, 0, 0}, {Status(Saved0)}, false, 1, true},
    {"LatchedWDoesNothing", {5, 10, 20, 8, 3, 100}, true, {W}, {5, 10, 20, 8, 3, 100}, {}, false, 0, true},
    {"NoneLeavesResize", {5, 10, 20, 8, 3, 100}, true, {}, {5, 10, 20, 8, 0, 0}, {}, false, 0, false},
    {"NoneKeepsStepMoves", {5, 10, 20, 8, 1, 500}, true, {}, {5, 10, 20, 8, 1, 0}, {}, false, 0, false},
    {"OtherKeysCountAsNone", {5, 10, 20, 8, 3, 500}, true, {Scan::F1 + 1, Scan::Z + 2}, {5, 10, 20, 8, 0, 0}, {},
     false, 0, false},
};
// clang-format on

TEST_P(ModifierTable, ActsOnTheFirstKeyDown) {
    const ModifierRow& row = GetParam();
    SelectionState state = Make(row.Before);
    state.SaveLatch = row.SaveLatch;

    const Effects effects = HandleKeys(state, Keys(row.Keys), nullptr);

    EXPECT_EQ(Read(state), row.After);
    EXPECT_THAT(effects, ElementsAreArray(row.Expected));
    EXPECT_EQ(state.RefreshPending, row.Refresh);
    EXPECT_EQ(state.SavedCount, row.SavedCount);
    EXPECT_EQ(state.SaveLatch, row.SaveLatchAfter);
}

INSTANTIATE_TEST_SUITE_P(Rows, ModifierTable, ::testing::ValuesIn(ModifierRows),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(Keys, ArrowPauseUsesTheDelayThePreviousFrameLeft) {
    Rig rig({5, 10, 20, 8, 0, 0});
    // Down acts before Shift switches to step moves, and pauses for the KeyDelay of before.
    EXPECT_THAT(rig.Press({Scan::Down, Scan::LeftShift}),
                ElementsAre(Wait(0), Status(" 0 Déplacement avec les fléches par STEP de 20 8"), Wait(400)));
    EXPECT_EQ(rig.state.KeyDelay, 500);
    EXPECT_EQ(rig.state.MoveMode, MoveMode::StepMoves);
    EXPECT_EQ(rig.state.SelY, 11);
}

TEST(Keys, HeldShiftTogglesEveryFrame) {
    Rig rig({5, 10, 20, 8, 0, 0});
    std::vector<MoveMode> modes;
    for (int frame = 0; frame < 3; ++frame) {
        rig.Press({Scan::LeftShift});
        modes.push_back(rig.state.MoveMode);
    }
    EXPECT_THAT(modes, ElementsAre(MoveMode::StepMoves, MoveMode::PixelMoves, MoveMode::StepMoves));
    EXPECT_THAT(Pauses(rig.log), ElementsAre(400, 400, 400));
}

TEST(Keys, EscapeEndsAtOnceWhateverElseIsHeld) {
    Rig rig({5, 10, 20, 8, 0, 100});
    const Sel before = Read(rig.state);
    EXPECT_THAT(rig.Press({Scan::Escape, Scan::W, Scan::Up, Scan::Right, Scan::X, Scan::LeftShift}),
                ElementsAre(Effect{effect::EndProgram{}}));
    EXPECT_EQ(Read(rig.state), before);
    EXPECT_EQ(rig.state.SavedCount, 0);
    EXPECT_FALSE(rig.state.RefreshPending);
}

const Effect F1Effects[] = {
    effect::ReleaseMouse{},
    effect::ControlEnabled{Control::ExportPaletteButton, true},
    effect::ControlEnabled{Control::ExportSpriteButton, true},
    effect::ControlText{Control::EnterButton, "Enter Clipmill"},
};

TEST(Keys, F1FreesTheMouseAndEnablesExportsThenTheFrameGoesOn) {
    Rig rig({5, 10, 20, 8, 0, 0});
    EXPECT_THAT(rig.Press({Scan::F1, Scan::Right}), ElementsAreArray(F1Effects));
    EXPECT_EQ(rig.state.SelX, 6);
}

TEST(Keys, F1WithEscapeStillFreesTheMouse) {
    Rig rig;
    Effects expected(std::begin(F1Effects), std::end(F1Effects));
    expected.emplace_back(effect::EndProgram{});
    EXPECT_THAT(rig.Press({Scan::F1, Scan::Escape}), ElementsAreArray(expected));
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
    EXPECT_THAT(rig.log, ElementsAre(Status("Sauvegarde du sprite numéro 0"), Status("Sauvegarde du sprite numéro 1")));
    EXPECT_EQ(rig.state.Saved.X[0], 7);
    EXPECT_EQ(rig.state.Saved.X[1], 11);
    EXPECT_FALSE(rig.state.RefreshPending);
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
    EXPECT_EQ(StatusTexts(rig.log).back(), "Sauvegarde du sprite numéro 400");
    EXPECT_EQ(rig.state.Saved.X[400], 400);
    EXPECT_EQ(rig.state.Saved.Height[400], 1 + 400 % 35);
    const SavedSpriteTable before = rig.state.Saved;

    rig.state.SelX = 999;
    EXPECT_THAT(rig.Press({Scan::W}), ElementsAre(Status("Sauvegarde impossible : 401 sprites déjà sauvegardés")));
    EXPECT_EQ(rig.state.SavedCount, 401);
    EXPECT_TRUE(rig.state.SaveLatch);
    EXPECT_EQ(rig.state.Saved.X, before.X);
    EXPECT_EQ(rig.state.Saved.Height, before.Height);

    // Held, the refusal is not repeated; pressed again, it is.
    EXPECT_THAT(rig.Press({Scan::W}), IsEmpty());
    rig.Press({});
    EXPECT_THAT(rig.Press({Scan::Z}), ElementsAre(Status("Sauvegarde impossible : 401 sprites déjà sauvegardés")));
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

const std::string Fitted = "Ajustement du SPRITE en X:12 Y:9 taille 5x7";

TEST(Fit, FitsTheFrameRebuildsTheMarkerAndAsksForARefreshOncePerPress) {
    Rig rig({10, 8, 4, 4, 1, 0});
    rig.picture = OneSprite();
    for (int frame = 0; frame < 4; ++frame) {
        rig.Press({Scan::S});
    }
    EXPECT_EQ(Read(rig.state), (Sel{12, 9, 5, 7, 1, 0})) << "the move mode is left as it was";
    EXPECT_TRUE(rig.state.RefreshPending);
    EXPECT_THAT(rig.log, ElementsAre(Marker(5, 7), Status(Fitted)));

    // Released and pressed again: a second fit, which finds the frame already fitted.
    rig.Press({});
    EXPECT_THAT(rig.Press({Scan::S}), ElementsAre(Marker(5, 7), Status(Fitted)));
}

TEST(Fit, AFrameOverBackgroundOrNoPictureMovesNothing) {
    Rig rig({30, 20, 10, 10, 0, 0});
    rig.picture = OneSprite();
    EXPECT_THAT(rig.Press({Scan::S}), ElementsAre(Status("Aucun sprite sous le cadre")));
    EXPECT_EQ(Read(rig.state), (Sel{30, 20, 10, 10, 0, 0}));
    EXPECT_FALSE(rig.state.RefreshPending);

    Rig empty({12, 9, 5, 5, 0, 0});
    EXPECT_THAT(empty.Press({Scan::S}), ElementsAre(Status("Aucun sprite sous le cadre")));
    EXPECT_EQ(Read(empty.state), (Sel{12, 9, 5, 5, 0, 0}));
}

TEST(Fit, ComesAfterTheKeyRowAndKeepsItsOwnLatch) {
    Rig rig({10, 8, 4, 4, 0, 0});
    rig.picture = OneSprite();
    // W and S together: the save takes the frame as it was, then the fit moves it.
    EXPECT_THAT(rig.Press({Scan::W, Scan::S}),
                ElementsAre(Status("Sauvegarde du sprite numéro 0"), Marker(5, 7), Status(Fitted)));
    EXPECT_EQ(rig.state.Saved.X[0], 10);
    EXPECT_EQ(rig.state.Saved.Width[0], 4);
    EXPECT_EQ(Read(rig.state), (Sel{12, 9, 5, 7, 0, 0}));

    // S held alone is none of the row's keys: the save latch clears while the fit latch holds.
    rig.Press({Scan::S});
    EXPECT_FALSE(rig.state.SaveLatch);
    EXPECT_TRUE(rig.state.FitLatch);
    EXPECT_THAT(rig.Press({Scan::S, Scan::W}), ElementsAre(Status("Sauvegarde du sprite numéro 1")))
        << "no second fit while S stays down";
    EXPECT_EQ(rig.state.Saved.X[1], 12);

    // X held with S: the row rebuilds the marker at the old size first, the fit then at the new one.
    rig.Press({});
    rig.state.SelWidth = 3;
    EXPECT_THAT(rig.Press({Scan::X, Scan::S}),
                ElementsAre(Status("Réglage avec les fléches de la taille du SPRITE en X:3 en Y:7"), Marker(3, 7),
                            Marker(5, 7), Status(Fitted)));
    EXPECT_EQ(rig.state.MoveMode, MoveMode::Resize);
}

// ---- Mouse ------------------------------------------------------------------------------------------------------

const Effect LeftText = effect::DrawText{0, 300, "Bouton Gauche", MakeColour(255, 0, 0), MakeColour(255, 255, 0)};
const Effect PictureAgain = effect::DrawPicture{};

struct MouseRow {
    const char* Name;
    int Width;
    int Height;
    MouseState Mouse;
    int WidthAfter;
    int HeightAfter;
    Effects Expected;
};

void PrintTo(const MouseRow& row, std::ostream* out) { *out << row.Name; }

class MouseTable : public ::testing::TestWithParam<MouseRow> {};

// clang-format off
const MouseRow MouseRows[] = {
    {"Nothing", 20, 8, {}, 20, 8, {}},
    {"LeftShowsText", 20, 8, {true, false, false, 0}, 20, 8, {LeftText}},
    {"MiddleDoesNothing", 20, 8, {false, false, true, 0}, 20, 8, {}},
    {"WheelAwayGrowsWidthByOne", 20, 8, {false, false, false, 3}, 21, 8, {PictureAgain}},
    {"WheelTowardShrinksWidth", 20, 8, {false, false, false, -1}, 19, 8, {PictureAgain}},
    {"WheelAtWidthOne", 1, 8, {false, false, false, -2}, 1, 8, {PictureAgain}},
    {"WheelAtWidth35", 35, 8, {false, false, false, 1}, 35, 8, {PictureAgain}},
    {"RightWheelAwayGrowsHeightOnly", 20, 8, {false, true, false, 3}, 20, 9, {PictureAgain}},
    {"RightWheelTowardShrinksHeight", 20, 8, {false, true, false, -5}, 20, 7, {PictureAgain}},
    {"RightWheelTowardAtHeightOne", 20, 1, {false, true, false, -1}, 20, 1, {PictureAgain}},
    {"RightWheelAwayAtHeight35", 20, 35, {false, true, false, 1}, 20, 35, {PictureAgain}},
    {"RightAloneRedrawsPicture", 20, 8, {false, true, false, 0}, 20, 8, {PictureAgain}},
    {"LeftAndWheel", 20, 8, {true, false, false, 1}, 21, 8, {LeftText, PictureAgain}},
};
// clang-format on

TEST_P(MouseTable, WheelAndButtons) {
    const MouseRow& row = GetParam();
    SelectionState state = Make({5, 10, row.Width, row.Height, 0, 0});

    // The wheel neither refreshes the preview nor rebuilds the marker nor writes a status text.
    EXPECT_THAT(HandleMouse(state, row.Mouse), ElementsAreArray(row.Expected));

    EXPECT_EQ(state.SelWidth, row.WidthAfter);
    EXPECT_EQ(state.SelHeight, row.HeightAfter);
    EXPECT_FALSE(state.RefreshPending);
}

INSTANTIATE_TEST_SUITE_P(Rows, MouseTable, ::testing::ValuesIn(MouseRows),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(MouseQuit, BothButtonsReleaseTheMouseAndAskToQuit) {
    SelectionState state = Make({5, 10, 20, 8, 0, 0});
    EXPECT_THAT(HandleMouse(state, MouseState{true, true, false, 0}),
                ElementsAre(LeftText, PictureAgain, Effect{effect::ReleaseMouse{}}, Effect{effect::AskToQuit{}}));
    EXPECT_EQ(Read(state), (Sel{5, 10, 20, 8, 0, 0}));
}

}  // namespace
}  // namespace clipmill
