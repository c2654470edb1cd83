// The input rules shared by the backends: raw reports in, the program's per-frame snapshots out.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/input_rules.h"

namespace clipmill {
namespace {

using Step = std::function<void(InputRules&)>;

// The code is captured by value, so a step can sit in a case table and run long after this helper
// has returned.
Step Down(int code) {
    return [code](InputRules& rules) { rules.KeyDown(code); };
}
Step Up(int code) {
    return [code](InputRules& rules) { rules.KeyUp(code); };
}
// Drops the snapshot but keeps its side effects: a poll in the middle of a sequence settles
// pending releases, uses up a one-poll F1 and, when inactive, forgets the held keys.
Step Poll(bool active = true) {
    return [active](InputRules& rules) { (void)rules.PollKeyboard(active); };
}
const Step FocusLost = [](InputRules& rules) { rules.FocusLost(); };
const Step Taken = [](InputRules& rules) { rules.CaptureTaken(); };
const Step Changed = [](InputRules& rules) { rules.CaptureChanged(); };

struct KeyCase {
    std::string Name;
    std::vector<Step> Steps;
    bool Active;
    // The steps only prepare the rules. The poll that is checked comes after them and takes its
    // active flag from Active.
    std::vector<int> Held;  // what the poll after the steps reads
};

// The rows pin how reports between two polls combine. A press and release with no poll in between
// leave nothing, while a release followed by a press of the same key reads as still held, so
// autorepeat causes no gap. A taken capture adds F1 to one poll, even an inactive one or one after
// lost focus, unless CaptureChanged comes first.
TEST(InputRulesTest, KeyboardPollReadsTheKeysHeldByTheReportsSoFar) {
    const std::vector<KeyCase> cases = {
        {"nothing", {}, true, {}},
        {"a press", {Down(Scan::W)}, true, {Scan::W}},
        {"pressed and released between polls", {Down(Scan::W), Up(Scan::W)}, true, {}},
        {"an autorepeat pair", {Down(Scan::W), Poll(), Up(Scan::W), Down(Scan::W)}, true, {Scan::W}},
        {"released after a poll", {Down(Scan::W), Poll(), Up(Scan::W)}, true, {}},
        {"a release without a press", {Up(Scan::X)}, true, {}},
        {"released twice", {Down(Scan::Up), Down(Scan::W), Poll(), Up(Scan::Up), Up(Scan::Up)}, true, {Scan::W}},
        {"two keys, one let go", {Down(Scan::X), Down(Scan::Up), Poll(), Up(Scan::X)}, true, {Scan::Up}},
        {"E0 keys and the highest code", {Down(Scan::Down), Down(255)}, true, {Scan::Down, 255}},
        {"codes outside 1..255", {Down(0), Down(256), Down(-1), Up(0)}, true, {}},
        {"focus lost", {Down(Scan::Escape), FocusLost}, true, {}},
        {"focus lost with a release pending, then a fresh press",
         {Down(Scan::W), Poll(), Up(Scan::W), FocusLost, Down(Scan::X)},
         true,
         {Scan::X}},
        {"a key still down while inactive", {Down(Scan::Z)}, false, {}},
        {"an inactive poll forgets", {Down(Scan::Z), Poll(false)}, true, {}},
        {"capture taken", {Down(Scan::W), Taken}, true, {Scan::W, Scan::F1}},
        {"capture taken, inactive", {Down(Scan::W), Taken}, false, {Scan::F1}},
        {"capture taken, focus lost", {Taken, FocusLost}, true, {Scan::F1}},
        {"capture taken, one poll only", {Taken, Poll()}, true, {}},
        {"capture taken, then changed by the program", {Taken, Changed}, true, {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.Name);
        InputRules rules;
        for (const Step& step : c.Steps) {
            step(rules);
        }
        // The expectation is a whole key set, so a stray extra key fails a case just as a key not
        // read does.
        KeyboardState expected;
        for (int code : c.Held) {
            expected.Press(code);
        }
        EXPECT_EQ(rules.PollKeyboard(c.Active).Held, expected.Held);
    }
}

// Three things settle a pending release, tried in turn: a new press of the same key, a poll, and
// lost focus. The key goes down again before each KeyUp so that there is a real release to hold
// back.
TEST(InputRulesTest, AReleaseStaysPendingUntilThePollOrThePressOfItsPair) {
    InputRules rules;
    rules.KeyDown(Scan::W);
    rules.KeyUp(Scan::W);
    EXPECT_TRUE(rules.ReleasePending());
    rules.KeyDown(Scan::W);
    EXPECT_FALSE(rules.ReleasePending()) << "the pair's press";
    rules.KeyUp(Scan::W);
    (void)rules.PollKeyboard(true);
    EXPECT_FALSE(rules.ReleasePending());
    rules.KeyDown(Scan::X);
    rules.KeyUp(Scan::X);
    rules.FocusLost();
    EXPECT_FALSE(rules.ReleasePending());
}

struct WheelCase {
    std::string Name;
    // A notch is 120 units. Fractions are allowed because some devices report finer steps.
    std::vector<double> Turns;  // reported before the first poll
    std::vector<int> Polls;     // what successive polls read
};

// Whole notches are cut toward zero: -120 and -60 make -180, which reads -1 and keeps -60. Five
// turns of 30 make 150, read as 1 with 30 left. NaN and infinity are ignored without spoiling the
// sum. Past 1000 notches the excess is dropped, not kept, so 3000 notches read 1000 and then 0.
TEST(InputRulesTest, WheelReadsWholeNotchesAndKeepsTheRemainder) {
    const std::vector<WheelCase> cases = {
        {"three notches", {120, 120, 120}, {3, 0}},
        {"one and a half back", {-120, -60}, {-1, 0}},
        {"halves add up across polls", {60}, {0, 0}},
        {"fine steps", {30, 30, 30, 30, 30}, {1, 0}},
        {"pixel fractions", {0.5, 119.5}, {1}},
        {"both ways", {240, -120, -360}, {-2}},
        {"not a number", {std::nan(""), 120, std::numeric_limits<double>::infinity()}, {1}},
        {"bounded", std::vector<double>(3000, 120), {1000, 0}},
        {"bounded below", std::vector<double>(3000, -120), {-1000, 0}},
    };
    for (const WheelCase& c : cases) {
        SCOPED_TRACE(c.Name);
        InputRules rules;
        for (double units : c.Turns) {
            rules.WheelTurned(units);
        }
        for (int expected : c.Polls) {
            EXPECT_EQ(rules.PollMouse(true).Wheel, expected);
        }
    }
    InputRules remainder;
    remainder.WheelTurned(60);
    EXPECT_EQ(remainder.PollMouse(true).Wheel, 0);
    remainder.WheelTurned(60);
    EXPECT_EQ(remainder.PollMouse(true).Wheel, 1) << "the half kept from the poll before";
}

// The uncaptured poll hides the buttons but does not forget them, whereas it throws the wheel turn
// away. That is why the next captured poll still sees left and right held, yet no notches.
TEST(InputRulesTest, MouseReadsNothingWhileNotCapturedAndDropsTheTurnsMadeMeanwhile) {
    InputRules rules;
    rules.ButtonsHeld(true, true, false);
    rules.WheelTurned(240);
    const MouseState free = rules.PollMouse(false);
    EXPECT_FALSE(free.Left || free.Right || free.Middle);
    EXPECT_EQ(free.Wheel, 0);
    const MouseState captured = rules.PollMouse(true);
    EXPECT_EQ(captured.Wheel, 0) << "dropped by the poll while released";
    EXPECT_TRUE(captured.Left && captured.Right && !captured.Middle);

    rules.WheelTurned(120);
    // Clears the unread turn and the held buttons together; without it the next poll would read
    // one notch with both buttons down.
    rules.ForgetMouse();
    const MouseState forgotten = rules.PollMouse(true);
    EXPECT_EQ(forgotten.Wheel, 0);
    EXPECT_FALSE(forgotten.Left || forgotten.Right);

    rules.ButtonsHeld(false, false, true);
    rules.WheelTurned(-120);
    rules.KeyDown(Scan::W);
    // Lost focus has to clear mouse and keyboard alike, so one of each is set up beforehand.
    rules.FocusLost();
    const MouseState lost = rules.PollMouse(true);
    EXPECT_EQ(lost.Wheel, 0);
    EXPECT_FALSE(lost.Middle);
    EXPECT_TRUE(rules.PollKeyboard(true).Held.none());
}

// Sets the top byte to 0xFF, so a converted pixel differs from the raw ColourValue and a copy that
// skipped the conversion is noticed.
std::uint32_t Shown(ColourValue colour) { return colour | 0xFF000000U; }

TEST(CopyIfChangedTest, TellsWhetherTheFrameDiffersAndKeepsTheNewOne) {
    constexpr std::size_t Width = 3;
    std::vector<ColourValue> frame(Width * 2, MakeColour(1, 2, 3));
    // The filler's top byte is 0xDE, which Shown can never produce, so a pixel left uncopied
    // stands out.
    std::vector<std::uint32_t> shown(frame.size(), 0xDEADBEEFU);
    EXPECT_TRUE(CopyIfChanged(frame, shown, Width, true, Shown)) << "a fresh copy is a change";
    EXPECT_EQ(shown[5], Shown(MakeColour(1, 2, 3)));
    EXPECT_FALSE(CopyIfChanged(frame, shown, Width, false, Shown)) << "the same frame again";

    frame[5] = MakeColour(9, 9, 9);
    EXPECT_TRUE(CopyIfChanged(frame, shown, Width, false, Shown)) << "only the last pixel";
    EXPECT_EQ(shown[5], Shown(MakeColour(9, 9, 9)));
    EXPECT_FALSE(CopyIfChanged(frame, shown, Width, false, Shown));

    // A change in the first row, and one in the last.
    frame[0] = MakeColour(4, 4, 4);
    // Index 4 with a width of 3 is row 1, column 1. Stopping at the first row that differs would
    // leave this pixel stale, which the loop below would catch.
    frame[4] = MakeColour(7, 7, 7);
    EXPECT_TRUE(CopyIfChanged(frame, shown, Width, false, Shown));
    for (std::size_t i = 0; i < frame.size(); ++i) {
        EXPECT_EQ(shown[i], Shown(frame[i])) << i;
    }
    // With no pixels and a width of 0, the fresh flag alone decides the answer.
    EXPECT_TRUE(CopyIfChanged({}, {}, 0, true, Shown)) << "a fresh empty frame";
    EXPECT_FALSE(CopyIfChanged({}, {}, 0, false, Shown));
}

}  // namespace
}  // namespace clipmill
