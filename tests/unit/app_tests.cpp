/*
 * Drives the window program from start-up to exit against a fake platform that records its calls
 * in order and answers polls, dialogs and questions from queues filled beforehand. Tests either
 * run the whole program through RunClipmill, or call Startup and then step it with RunFrame,
 * DispatchControl or RunMainLoop and look at the ProgramState in between. The order of setup
 * matters: answers and polls must be queued before the frame that consumes them, and the first
 * frame after Startup opens the load dialog unless FirstLoadDone is set. The last tests feed
 * effect lists straight to ApplyEffects, without a ProgramState.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "app/clipmill.h"
#include "app/controls.h"
#include "app/effects.h"
#include "platform/fake/fake_platform.h"

namespace clipmill {
namespace {

using Kind = FakePlatform::Control::Kind;

// The number is the control's own number, the same one the layout table and DispatchControl use.
// The two other kinds of event belong to no control and carry 0.
WindowEvent Control(int number) { return WindowEvent{EventKind::Control, number}; }
WindowEvent Other() { return WindowEvent{EventKind::Other, 0}; }
WindowEvent Close() { return WindowEvent{EventKind::Close, 0}; }

// Nothing here creates this file, so choosing it gives a load that is refused, which is a
// different path from a cancelled dialog: the program goes on instead of ending.
std::string MissingFile() { return ::testing::TempDir() + "no-such-picture.png"; }

std::string NotAPicture() {
    const std::string path = ::testing::TempDir() + "not-a-picture.txt";
    // The stream is a temporary, destroyed at the end of this statement, so the text is written
    // out and the file closed before the path is handed to a load.
    std::ofstream(path) << "just some text, no picture here\n";
    return path;
}

// Gives Calls.size() when the call is not found at or after from. Comparing the result with
// Calls.size() is therefore how the tests show that something was not called.
std::size_t IndexOf(const FakePlatform& fake, const std::string& call, std::size_t from = 0) {
    auto it = std::find(fake.Calls.begin() + static_cast<std::ptrdiff_t>(from), fake.Calls.end(), call);
    return static_cast<std::size_t>(it - fake.Calls.begin());
}

// Each test gets its own platform and state. Startup is left to the tests, because those that use
// RunClipmill go through start-up there and need to queue their answers first.
class AppTest : public ::testing::Test {
protected:
    FakePlatform fake;
    std::unique_ptr<ProgramState> state = std::make_unique<ProgramState>();
};

TEST_F(AppTest, StartupBuildsTheWindowAsLaidOut) {
    ASSERT_EQ(Startup(*state, fake), StartupOutcome::Ready);
    EXPECT_EQ(fake.WindowTitle, "TI-83 CE Premium -  Clipmill by Varnedo v2.1 (09-2016)");
    EXPECT_EQ(fake.ClientWidth, 1250);
    EXPECT_EQ(fake.ClientHeight, 665);
    // Creation order is not number order: size label 21 comes just before image button 11, and
    // label 22 just before 12.
    EXPECT_EQ(fake.CreationOrder, (std::vector<int>{1, 2, 3, 9, 10, 21, 11, 22, 12, 31, 32, 33, 34, 35, 36}));

    struct Row {
        int Number;
        Kind Type;
        int X, Y, W, H;
        const char* Text;
        bool Enabled;
    };
    // Listed in creation order. Button 3 is placed at Y -70 with a height of 25, so it ends at
    // -45, above the top edge of the window: it exists and is enabled but is out of sight.
    const Row rows[] = {
        {1, Kind::PushButton, 1145, 5, 100, 25, "Enter Clipmill", true},
        {2, Kind::PushButton, 1145, 35, 100, 25, "Animation", false},
        {3, Kind::PushButton, 1145, -70, 100, 25, "Load Image", true},
        {9, Kind::PushButton, 1145, 105, 100, 25, "Export => PALETTE", false},
        {10, Kind::PushButton, 1145, 135, 100, 25, "Export => SPRITE", false},
        {21, Kind::Label, 1142, 170, 100, 20, "Sprite Size 0x0", true},
        {11, Kind::ImageButton, 1169, 190, 50, 50, "", true},
        {22, Kind::Label, 1142, 270, 100, 20, "Sprite Size 0x0", true},
        {12, Kind::ImageButton, 1145, 290, 90, 90, "", true},
        {31, Kind::Label, 1142, 410, 100, 30, "* Keys = Move", true},
        {32, Kind::Label, 1142, 440, 100, 30, "* Left Shift = Move By STEP", true},
        {33, Kind::Label, 1142, 480, 100, 30, "* Left Ctrl = Slow", true},
        {34, Kind::Label, 1142, 520, 100, 30, "* W or Z = Save Sprite", true},
        {35, Kind::Label, 1142, 560, 100, 30, "* X + Keys = Resize", true},
        {36, Kind::Label, 1142, 600, 100, 30, "* S = Fit Sprite", true},
    };
    for (const Row& row : rows) {
        const auto& control = fake.ControlNumber(row.Number);
        // Adds the control's number to a failure message, since the checks below read the same for
        // every row.
        SCOPED_TRACE(row.Number);
        EXPECT_EQ(control.Type, row.Type);
        EXPECT_EQ(control.Geometry.X, row.X);
        EXPECT_EQ(control.Geometry.Y, row.Y);
        EXPECT_EQ(control.Geometry.Width, row.W);
        EXPECT_EQ(control.Geometry.Height, row.H);
        EXPECT_EQ(control.Text, row.Text);
        EXPECT_EQ(control.Enabled, row.Enabled);
    }
    // The screen spans X 5 to 1140 and Y 5 to 640, which leaves the column from 1142 on to the
    // labels and buttons.
    EXPECT_EQ(fake.ScreenRect.X, 5);
    EXPECT_EQ(fake.ScreenRect.Y, 5);
    EXPECT_EQ(fake.ScreenRect.Width, 1135);
    EXPECT_EQ(fake.ScreenRect.Height, 635);
    // The drawing surface must have the size of the rectangle it is shown in, so both are checked
    // against the same numbers.
    EXPECT_EQ(state->TheScreen.Width(), 1135);
    EXPECT_EQ(state->TheScreen.Height(), 635);
    EXPECT_EQ(fake.StatusFieldWidth, 1250);
    EXPECT_EQ(fake.StatusText, "Bienvenue...");
    EXPECT_FALSE(fake.MouseCaptured);
    EXPECT_EQ(fake.MouseX, 200);
    EXPECT_EQ(fake.MouseY, 200);
}

TEST_F(AppTest, StartupOrdersItsStepsAndSetsTheSelectionLast) {
    ASSERT_EQ(Startup(*state, fake), StartupOutcome::Ready);
    const std::size_t facility = IndexOf(fake, "StartScreenFacility");
    EXPECT_LT(facility, IndexOf(fake, "StartKeyboardReader"));
    EXPECT_LT(IndexOf(fake, "StartMouseReader"), IndexOf(fake, "OpenWindow"));
    // Button 10 is the last push button created, 21 the first label and 36 the last. These three
    // stand for their groups: push buttons, then the screen, then the status bar, then labels and
    // image buttons.
    EXPECT_LT(IndexOf(fake, "CreatePushButton 10"), IndexOf(fake, "OpenScreen"));
    EXPECT_LT(IndexOf(fake, "OpenScreen"), IndexOf(fake, "ReleaseMouse"));
    EXPECT_LT(IndexOf(fake, "ReleaseMouse"), IndexOf(fake, "CreateStatusBar"));
    EXPECT_LT(IndexOf(fake, "CreateStatusBar"), IndexOf(fake, "CreateLabel 21"));
    EXPECT_LT(IndexOf(fake, "CreateLabel 36"), IndexOf(fake, "SetMousePosition"));

    // The starting frame is 32x32 at the left edge, the size of one cell of the sample picture.
    EXPECT_EQ(state->Selection.SelWidth, 32);
    EXPECT_EQ(state->Selection.SelHeight, 32);
    EXPECT_EQ(state->Selection.SelX, 0);
    EXPECT_EQ(state->Selection.SavedCount, 0);
    EXPECT_FALSE(state->FirstLoadDone);
    // One entry from each table shows that start-up filled them in: symbols count from index 1,
    // and palette entry 255 is white.
    EXPECT_EQ(state->Colours.SymbolAlphabet[1], '1');
    EXPECT_EQ(state->Palette.CalculatorPalette[255], 0xFFFFFF);
}

TEST_F(AppTest, StartupPutsTheSampleInPictureSpriteAndTheImageButtons) {
    ASSERT_EQ(Startup(*state, fake), StartupOutcome::Ready);
    const auto& sprite = state->Slots.Sprites[PictureSprite];
    ASSERT_TRUE(sprite.Image);
    EXPECT_EQ(sprite.Image->Width, 384);
    EXPECT_EQ(sprite.Image->Height, 256);
    ASSERT_TRUE(state->Slots.Images[SampleImage]);
    // The copies are compared by their pixels, so the test does not depend on whether they share
    // one picture object.
    EXPECT_EQ(state->Slots.Images[SampleImage]->Pixels, sprite.Image->Pixels);
    EXPECT_EQ(fake.ControlNumber(PreviewButtonSmall).Image.Pixels, sprite.Image->Pixels);
    EXPECT_EQ(fake.ControlNumber(PreviewButtonLarge).Image.Pixels, sprite.Image->Pixels);

    // unique only drops equal neighbours, so the copy is sorted first. The search for black
    // further down relies on the same order.
    std::vector<ColourValue> colours(sprite.Image->Pixels.begin(), sprite.Image->Pixels.end());
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    EXPECT_EQ(colours.size(), 36U) << "the sample uses all 36 palette entries";
    EXPECT_TRUE(std::binary_search(colours.begin(), colours.end(), Black)) << "the transparent entry reads black";

    const auto& marker = state->Slots.Sprites[MarkerSprite];
    ASSERT_TRUE(marker.Image);
    // The marker starts 36 wide although the selection is 32 wide. A load rebuilds it, which is
    // why the sleeping test below sees one more changed frame after the load.
    EXPECT_EQ(marker.Image->Width, 36);
    EXPECT_EQ(marker.DisplayWidth, 36);
}

TEST_F(AppTest, EachFacilityFailureShowsTheErrorAndOpensNoWindow) {
    // Each round switches off one facility and leaves the other two working: 0 is the screen, 1
    // the keyboard, 2 the mouse. A fresh platform per round keeps the recorded calls and messages
    // apart.
    for (int failing = 0; failing < 3; ++failing) {
        FakePlatform platform;
        platform.ScreenFacilityWorks = failing != 0;
        platform.KeyboardReaderWorks = failing != 1;
        platform.MouseReaderWorks = failing != 2;
        // The exit value is 0 even when start-up fails; the message box is the only report of it.
        EXPECT_EQ(RunClipmill(platform), 0);
        ASSERT_EQ(platform.Messages.size(), 1U);
        EXPECT_EQ(platform.Messages[0].Title, "Error");
        EXPECT_EQ(platform.Messages[0].Text, "Can't open the sprite system");
        EXPECT_EQ(platform.Messages[0].Buttons, MessageButtons::Ok);
        EXPECT_EQ(IndexOf(platform, "OpenWindow"), platform.Calls.size()) << "no window for failure " << failing;
        EXPECT_TRUE(platform.Dialogs.empty());
        EXPECT_TRUE(platform.ShutDown);
    }
    FakePlatform screenFails;
    screenFails.ScreenFacilityWorks = false;
    RunClipmill(screenFails);
    EXPECT_EQ(IndexOf(screenFails, "StartKeyboardReader"), screenFails.Calls.size())
        << "the first failure stops the sequence";
}

TEST_F(AppTest, CancelledStartupDialogEndsInTheFirstFrameWithoutPresenting) {
    // No dialog answer is queued, which the fake gives back as a cancel. On the very first load a
    // cancel ends the program, while the load button later treats it as no change.
    EXPECT_EQ(RunClipmill(fake), 0);
    ASSERT_EQ(fake.Dialogs.size(), 1U);
    EXPECT_EQ(fake.Dialogs[0].Title, "Choisir votre image");
    EXPECT_EQ(fake.Dialogs[0].DefaultFile, "");
    EXPECT_EQ(fake.Dialogs[0].Pattern, "*.bmp;*.jpg;*.tif;*.tga");
    EXPECT_EQ(fake.Presents, 0);
    EXPECT_TRUE(fake.Messages.empty());
    EXPECT_TRUE(fake.ShutDown);
}

TEST_F(AppTest, EventsAreDrainedBeforeTheFirstFrame) {
    // Image button events are mixed with events of no interest, so that an early stop at either
    // kind would leave something in the queue.
    fake.Events = {Other(), Control(PreviewButtonSmall), Other(), Control(PreviewButtonLarge), Other()};
    EXPECT_EQ(RunClipmill(fake), 0);
    EXPECT_TRUE(fake.Events.empty());
    // Image buttons do nothing: no capture, no dialog before the frame's own.
    EXPECT_EQ(fake.Dialogs.size(), 1U);
    EXPECT_EQ(IndexOf(fake, "CaptureMouse"), fake.Calls.size());
}

TEST_F(AppTest, CloseEventEndsAtTheNextPoll) {
    ASSERT_EQ(Startup(*state, fake), StartupOutcome::Ready);
    // The button event is queued behind the close. Of the two events one must remain, and the
    // missing dialogs and presents show that no frame was begun.
    fake.Events = {Close(), Control(EnterButton)};
    RunMainLoop(*state, fake);
    EXPECT_EQ(fake.Presents, 0);
    EXPECT_TRUE(fake.Dialogs.empty());
    EXPECT_EQ(fake.Events.size(), 1U) << "nothing after the close is handled";
}

TEST_F(AppTest, NotLoadedStartupLoadRunsThePostLoadResetAndKeepsTheSample) {
    ASSERT_EQ(Startup(*state, fake), StartupOutcome::Ready);
    // Keeps a pointer to the sample, so that the check after the load is for the very same picture
    // object and not just for equal pixels.
    const auto sample = state->Slots.Sprites[PictureSprite].Image;
    // Selection, button text and capture are all moved off their start-up values first; otherwise
    // the reset after the load could not be told from nothing having happened.
    state->Selection.SelX = 100;
    state->Selection.SelY = 50;
    state->Selection.SelWidth = 7;
    fake.SetControlText(EnterButton, "F1 to Quit Clipmill");
    fake.CaptureMouse();
    fake.DialogAnswers = {MissingFile()};
    ASSERT_EQ(RunFrame(*state, fake), LoopStep::Continue);

    EXPECT_TRUE(state->FirstLoadDone);
    EXPECT_EQ(state->Selection.SelX, 0);
    EXPECT_EQ(state->Selection.SelY, 0);
    EXPECT_EQ(state->Selection.SelWidth, 32);
    EXPECT_EQ(state->Selection.SelHeight, 32);
    EXPECT_FALSE(fake.MouseCaptured);
    EXPECT_EQ(fake.ControlNumber(EnterButton).Text, "Enter Clipmill");
    EXPECT_EQ(state->Slots.Sprites[PictureSprite].Image, sample);
    EXPECT_EQ(fake.ClipboardWrites, 0);

    // The first frame showed the sample, drawn before the dialog opened.
    ASSERT_EQ(fake.Presents, 1);
    // The sample is 384x256, so (100,100) lies on it and (500,300) beyond it, where the screen
    // stays black. LastPresented keeps what was shown even though the screen itself is cleared
    // afterwards.
    EXPECT_EQ(fake.LastPresented.At(100, 100), sample->At(100, 100));
    EXPECT_EQ(fake.LastPresented.At(500, 300), Black);
    // The screen is cleared after presenting.
    EXPECT_EQ(state->TheScreen.Pixel(100, 100), Black);

    // No second dialog in later frames.
    ASSERT_EQ(RunFrame(*state, fake), LoopStep::Continue);
    EXPECT_EQ(fake.Dialogs.size(), 1U);
}

TEST_F(AppTest, FitKeyFitsEachFigureOfTheSampleBeforeAnyLoad) {
    ASSERT_EQ(Startup(*state, fake), StartupOutcome::Ready);
    fake.DialogAnswers = {MissingFile()};
    ASSERT_EQ(RunFrame(*state, fake), LoopStep::Continue);  // nothing loaded: the sample stays
    const Picture& sample = *state->Slots.Sprites[PictureSprite].Image;
    // The top left pixel of the sample is taken as the background that surrounds every figure.
    const ColourValue green = sample.At(0, 0);
    constexpr int Cell = 32;
    // The 384x256 sample holds 12 by 8 cells, so 96 figures are fitted in one run of the program.
    for (int cellY = 0; cellY < sample.Height / Cell; ++cellY) {
        for (int cellX = 0; cellX < sample.Width / Cell; ++cellX) {
            // The figure: the cell's pixels that are not green.
            int left = Cell, top = Cell, right = -1, bottom = -1;
            // Finds the figure's bounding box independently of the program. The bounds start
            // inside out, left and top at 32 and right and bottom at -1, so a cell with background
            // alone leaves right at -1 and fails the check below.
            for (int y = 0; y < Cell; ++y) {
                for (int x = 0; x < Cell; ++x) {
                    if (sample.At(cellX * Cell + x, cellY * Cell + y) != green) {
                        left = std::min(left, x), right = std::max(right, x);
                        top = std::min(top, y), bottom = std::max(bottom, y);
                    }
                }
            }
            ASSERT_GE(right, 0) << "cell " << cellX << "," << cellY << " holds a figure";
            // The start-up frame over the cell: the figure's parts (arms, base) are all under it.
            SelectionState& selection = state->Selection;
            // The frame is set directly in the state, bypassing keys and mouse, so that only the
            // fit itself is under test. All four values are set because the previous cell's fit
            // has changed them.
            selection.SelX = cellX * Cell;
            selection.SelY = cellY * Cell;
            selection.SelWidth = Cell;
            selection.SelHeight = Cell;
            // One poll is taken per frame: S is down in the first and up in the second, so each
            // cell begins with a new key press and not with a key still held.
            fake.KeyboardPolls = {KeyboardState{}.Press(Scan::S), KeyboardState{}};
            ASSERT_EQ(RunFrame(*state, fake), LoopStep::Continue);
            ASSERT_EQ(RunFrame(*state, fake), LoopStep::Continue);
            SCOPED_TRACE("cell " + std::to_string(cellX) + "," + std::to_string(cellY));
            EXPECT_EQ(selection.SelX, cellX * Cell + left);
            EXPECT_EQ(selection.SelY, cellY * Cell + top);
            // Both bounds are inclusive, hence the 1: a figure from column 5 to column 26 is 22
            // wide.
            EXPECT_EQ(selection.SelWidth, right - left + 1);
            EXPECT_EQ(selection.SelHeight, bottom - top + 1);
            // The message gives the position in the whole picture, not within the cell.
            EXPECT_EQ(fake.StatusText, "Ajustement du SPRITE en X:" + std::to_string(selection.SelX) +
                                           " Y:" + std::to_string(selection.SelY) + " taille " +
                                           std::to_string(selection.SelWidth) + "x" +
                                           std::to_string(selection.SelHeight));
        }
    }
}

TEST_F(AppTest, UndecodableStartupLoadLeavesAnEmptyPictureAndGoesOn) {
    ASSERT_EQ(Startup(*state, fake), StartupOutcome::Ready);
    // This file can be read but not decoded. Unlike a missing file, which keeps the sample, it
    // empties the picture slot, and the next frame has to draw without a picture.
    fake.DialogAnswers = {NotAPicture()};
    ASSERT_EQ(RunFrame(*state, fake), LoopStep::Continue);
    EXPECT_TRUE(state->FirstLoadDone);
    EXPECT_FALSE(state->Slots.Sprites[PictureSprite].Image);
    ASSERT_EQ(RunFrame(*state, fake), LoopStep::Continue);
    EXPECT_EQ(fake.LastPresented.At(100, 100), Black) << "nothing is drawn in place of the picture";
}

TEST_F(AppTest, ButtonsCaptureLoadAndExportAsDispatched) {
    ASSERT_EQ(Startup(*state, fake), StartupOutcome::Ready);
    // Marks the start-up load as done, since the buttons are dispatched here without a frame
    // having run.
    state->FirstLoadDone = true;

    ASSERT_EQ(DispatchControl(*state, fake, EnterButton), LoopStep::Continue);
    EXPECT_TRUE(fake.MouseCaptured);
    EXPECT_EQ(fake.ControlNumber(EnterButton).Text, "F1 to Quit Clipmill");
    // Entering does not enable the exports. They still run when dispatched below, because
    // DispatchControl acts on the number without looking at whether the control is enabled.
    EXPECT_FALSE(fake.ControlNumber(ExportPaletteButton).Enabled);
    EXPECT_FALSE(fake.ControlNumber(ExportSpriteButton).Enabled);

    // Button 3: a cancelled dialog changes nothing and does not reset the selection.
    state->Selection.SelX = 40;
    ASSERT_EQ(DispatchControl(*state, fake, LoadImageButton), LoopStep::Continue);
    EXPECT_EQ(fake.Dialogs.size(), 1U);
    EXPECT_EQ(state->Selection.SelX, 40);
    EXPECT_TRUE(fake.MouseCaptured);

    ASSERT_EQ(DispatchControl(*state, fake, ExportPaletteButton), LoopStep::Continue);
    // With no picture loaded the palette export has only its fixed text, and the sprite export
    // writes an empty text. That empty write still counts, which makes two.
    EXPECT_EQ(fake.Clipboard, "\r\nAsm(prgmPALETTE\r\n");
    ASSERT_EQ(DispatchControl(*state, fake, ExportSpriteButton), LoopStep::Continue);
    EXPECT_EQ(fake.Clipboard, "");
    EXPECT_EQ(fake.ClipboardWrites, 2);

    // The image buttons must not reach the platform at all, so the number of recorded calls is
    // compared and not just the visible state.
    const auto before = fake.Calls.size();
    EXPECT_EQ(DispatchControl(*state, fake, PreviewButtonSmall), LoopStep::Continue);
    EXPECT_EQ(DispatchControl(*state, fake, PreviewButtonLarge), LoopStep::Continue);
    EXPECT_EQ(fake.Calls.size(), before);
}

// The number of WaitForEvent calls between the n-th present (1-based) and the next one.
int WaitsAfterPresent(const FakePlatform& fake, int n) {
    int presents = 0;
    int waits = 0;
    for (const std::string& call : fake.Calls) {
        if (call == "Present") {
            // The test comes before the count goes up, so the n-th present starts the counting and
            // the one after it ends it. For n = 2, waits between the second and third present are
            // counted.
            if (presents == n) {
                break;
            }
            ++presents;
        } else if (call == "WaitForEvent" && presents == n) {
            ++waits;
        }
    }
    return waits;
}

TEST_F(AppTest, LoopSleepsUntilAnEventOnceAFrameChangesNothing) {
    ASSERT_EQ(Startup(*state, fake), StartupOutcome::Ready);
    fake.DialogAnswers = {MissingFile()};
    // No event is queued that would end the loop, so the limit on presents is what brings it to a
    // stop.
    fake.PresentLimit = 8;
    RunMainLoop(*state, fake);
    // The load's frame changes the picture; the next one shows the marker at its new size; the one after is
    // the first to repeat its predecessor, and from then on every frame waits for an event first.
    EXPECT_EQ(WaitsAfterPresent(fake, 1), 0);
    EXPECT_EQ(WaitsAfterPresent(fake, 2), 0);
    // Stops short of the limit because no present follows the last one: with 8 presents the gaps
    // checked are those after presents 3 to 7.
    for (int n = 3; n < fake.PresentLimit; ++n) {
        EXPECT_EQ(WaitsAfterPresent(fake, n), 1) << "after present " << n;
    }
    EXPECT_EQ(fake.Dialogs.size(), 1U);
}

TEST_F(AppTest, HeldInputKeepsTheLoopRunningEveryFrame) {
    struct Case {
        const char* Name;
        KeyboardState Keys;
        MouseState Mouse;
    };
    // Two of the inputs change nothing on the screen. They show that an unchanged picture alone is
    // not enough to sleep; the input must be at rest too.
    const Case cases[] = {
        {"a held arrow", KeyboardState{}.Press(Scan::Right), {}},
        {"a held Ctrl, which changes nothing shown", KeyboardState{}.Press(Scan::LeftCtrl), {}},
        {"the left button", {}, MouseState{.Left = true}},
        {"the middle button, which changes nothing shown", {}, MouseState{.Middle = true}},
        {"a wheel notch each frame", {}, MouseState{.Wheel = 1}},
    };
    constexpr int HeldFrames = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case has its own platform and state, so no leftover polls, waits or selection from
        // the case before can sway the counts.
        FakePlatform input;
        auto run = std::make_unique<ProgramState>();
        ASSERT_EQ(Startup(*run, input), StartupOutcome::Ready);
        input.DialogAnswers = {MissingFile()};
        ASSERT_EQ(RunFrame(*run, input), LoopStep::Continue);  // the start-up load
        // Must follow the load's frame, since the reset after a load frees the mouse.
        input.CaptureMouse();
        input.KeyboardPolls.assign(HeldFrames, c.Keys);
        input.MousePolls.assign(HeldFrames, c.Mouse);
        // Makes 19 presents: one for the load, 12 with the input held and 6 quiet ones in which
        // the loop can settle and begin to wait.
        input.PresentLimit = 1 + HeldFrames + 6;
        RunMainLoop(*run, input);
        // Frames 2 to 13 have the input held. The gap after present 13 is included because the
        // loop learns that the input has stopped only when frame 14 polls.
        for (int n = 1; n <= HeldFrames + 1; ++n) {
            EXPECT_EQ(WaitsAfterPresent(input, n), 0) << "after present " << n;
        }
        EXPECT_GT(input.Waits, 0) << "once the input stops, the loop sleeps again";
    }
}

TEST_F(AppTest, EscapeEndsMidFrameWithoutPresenting) {
    fake.DialogAnswers = {MissingFile()};
    // The first poll is empty so that the load's frame passes undisturbed. In the second frame
    // Escape comes together with the save key and an arrow, so the order in which they are acted
    // on shows.
    fake.KeyboardPolls = {KeyboardState{}, KeyboardState{}.Press(Scan::Escape).Press(Scan::W).Press(Scan::Up)};
    EXPECT_EQ(RunClipmill(fake), 0);
    EXPECT_EQ(fake.Presents, 1);
    // The last status text is still the one from the refused load in the first frame; a save would
    // have put its own text after it.
    EXPECT_EQ(fake.StatusTexts.back(), "Image refus\u00e9e : fichier illisible") << "Escape acts before the save key";
    EXPECT_TRUE(fake.ShutDown);
}

TEST(AppQuit, BothMouseButtonsAskAndOnlyYesEndsWithoutPresenting) {
    for (MessageAnswer answer : {MessageAnswer::Yes, MessageAnswer::No}) {
        SCOPED_TRACE(answer == MessageAnswer::Yes ? "Yes" : "No");
        FakePlatform fake;
        auto state = std::make_unique<ProgramState>();
        fake.DialogAnswers = {MissingFile()};
        ASSERT_EQ(Startup(*state, fake), StartupOutcome::Ready);
        ASSERT_EQ(RunFrame(*state, fake), LoopStep::Continue);
        // Captures the mouse, so that its release before the question is a real change. It has to
        // come after the first frame, whose reset would free it again.
        ASSERT_EQ(DispatchControl(*state, fake, EnterButton), LoopStep::Continue);
        fake.MousePolls = {MouseState{true, true, false, 0}};
        fake.QuestionAnswers = {answer};
        // Start-up and the load also release the mouse. Clearing the list makes sure that the
        // release found below belongs to this frame; the count of presents is kept apart and is
        // not cleared.
        fake.Calls.clear();

        EXPECT_EQ(RunFrame(*state, fake), answer == MessageAnswer::Yes ? LoopStep::End : LoopStep::Continue);
        // The first frame accounts for one present. Yes leaves it at 1, and No lets the frame
        // finish and present, giving 2.
        EXPECT_EQ(fake.Presents, answer == MessageAnswer::Yes ? 1 : 2);
        ASSERT_EQ(fake.Messages.size(), 1U);
        EXPECT_EQ(fake.Messages[0].Title, "Info !");
        EXPECT_EQ(fake.Messages[0].Text, "Voulez-vous quitter le programme ?");
        EXPECT_EQ(fake.Messages[0].Buttons, MessageButtons::YesNo);
        const auto asked = std::find(fake.Calls.begin(), fake.Calls.end(), "ShowMessage Info !");
        ASSERT_NE(asked, fake.Calls.end());
        // The search covers only the calls before the question, and find returns the end of its
        // range, here asked, when there was no release.
        EXPECT_NE(std::find(fake.Calls.begin(), asked, "ReleaseMouse"), asked) << "the mouse is freed first";
        // Holds for both answers: after a No the program goes on with the mouse free.
        EXPECT_FALSE(fake.MouseCaptured);
    }
}

TEST(ApplyEffects, CarriesOutEachEffectInOrderOnTheControlsNumbers) {
    FakePlatform fake;
    GraphicsSlots slots;
    Screen screen(8, 8);
    const auto picture = std::make_shared<const Picture>(Picture::Filled(2, 2, MakeColour(1, 2, 3)));
    slots.Sprites[PictureSprite].Image = picture;
    fake.Controls[PreviewButtonLarge].Image = Picture::Filled(4, 4, MakeColour(9, 9, 9));  // the sample, say
    // Puts effects on the platform, the graphics slots and the screen in one list. The order
    // matters at the end, where the picture is drawn after the text and has to cover it.
    const Effects effects = {
        effect::ReleaseMouse{},
        effect::ControlEnabled{Control::ExportPaletteButton, true},
        effect::ControlEnabled{Control::ExportSpriteButton, false},
        effect::ControlText{Control::EnterButton, "Enter Clipmill"},
        effect::StatusText{"texte"},
        effect::Pause{250},
        effect::NewPreview{picture},
        effect::ButtonImage{Control::PreviewButtonSmall, picture},
        effect::ButtonImage{Control::PreviewButtonLarge, nullptr},
        effect::ControlText{Control::SizeLabel, "Sprite Taille 2x2"},
        effect::RebuildMarker{3, 4},
        effect::DrawText{0, 0, " ", MakeColour(255, 0, 0), MakeColour(255, 255, 0)},
        effect::DrawPicture{},
        effect::Pause{0},
    };

    EXPECT_EQ(ApplyEffects(effects, slots, screen, fake), LoopStep::Continue);

    // Fourteen effects give ten calls. NewPreview, RebuildMarker, DrawText and DrawPicture work on
    // the slots and the screen alone, so they leave no trace here.
    EXPECT_EQ(fake.Calls,
              (std::vector<std::string>{"ReleaseMouse", "SetControlEnabled 9 on", "SetControlEnabled 10 off",
                                        "SetControlText 1 Enter Clipmill", "SetStatusText texte", "Pause 250",
                                        "SetButtonImage 11", "SetButtonImage 12", "SetControlText 21 Sprite Taille 2x2",
                                        "Pause 0"}));
    EXPECT_EQ(slots.Images[PreviewImage], picture);
    EXPECT_EQ(fake.ControlNumber(PreviewButtonSmall).Image.Pixels, picture->Pixels);
    EXPECT_TRUE(fake.ControlNumber(PreviewButtonLarge).Image.Empty()) << "no image takes the sample off";
    const Sprite& marker = slots.Sprites[MarkerSprite];
    ASSERT_TRUE(marker.Image);
    EXPECT_EQ(marker.Image->Width, 3);
    EXPECT_EQ(marker.DisplayHeight, 4);
    // A blank is all background, and the picture was drawn over it afterwards.
    EXPECT_EQ(screen.Pixel(0, 0), picture->At(0, 0));
    // The picture is 2x2 and covers columns and rows 0 and 1, so (2,2) is the nearest diagonal
    // pixel outside it and still shows the yellow background of the blank.
    EXPECT_EQ(screen.Pixel(2, 2), MakeColour(255, 255, 0));
}

TEST(ApplyEffects, StopsAtTheEndOrAtAYesToTheQuestion) {
    struct Case {
        const char* Name;
        Effects Given;
        std::vector<MessageAnswer> Answers;
        LoopStep Step;
        std::vector<std::string> Calls;
    };
    // Each list ends in a Pause that shows whether the effects after the stop were still carried
    // out: it is recorded only after a No. EndProgram itself makes no platform call.
    const Case cases[] = {
        {"end",
         {effect::StatusText{"a"}, effect::EndProgram{}, effect::Pause{5}},
         {},
         LoopStep::End,
         {"SetStatusText a"}},
        {"yes",
         {effect::ReleaseMouse{}, effect::AskToQuit{}, effect::Pause{5}},
         {MessageAnswer::Yes},
         LoopStep::End,
         {"ReleaseMouse", "ShowMessage Info !"}},
        {"no",
         {effect::ReleaseMouse{}, effect::AskToQuit{}, effect::Pause{5}},
         {MessageAnswer::No},
         LoopStep::Continue,
         {"ReleaseMouse", "ShowMessage Info !", "Pause 5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakePlatform fake;
        fake.QuestionAnswers.assign(c.Answers.begin(), c.Answers.end());
        GraphicsSlots slots;
        Screen screen(4, 4);
        EXPECT_EQ(ApplyEffects(c.Given, slots, screen, fake), c.Step);
        // Compares the whole list, so an extra call after the stop fails as surely as a missing
        // one before it.
        EXPECT_EQ(fake.Calls, c.Calls);
    }
}

}  // namespace
}  // namespace clipmill
