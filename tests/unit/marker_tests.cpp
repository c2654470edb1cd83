#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/effects.h"
#include "app/graphics_slots.h"
#include "platform/fake/fake_platform.h"
#include "selection/controls.h"
#include "selection/marker.h"
#include "tests/support/effect_printing.h"

namespace clipmill {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr ColourValue White = MakeColour(255, 255, 255);
constexpr ColourValue Grey = MakeColour(90, 90, 90);

// One string per row: '#' for a black (drawn) pixel, '.' for pure red (left out).
std::vector<std::string> Pattern(const Picture& picture) {
    std::vector<std::string> rows;
    for (int y = 0; y < picture.Height; ++y) {
        std::string row;
        for (int x = 0; x < picture.Width; ++x) {
            const ColourValue p = picture.At(x, y);
            row += p == Black ? '#' : p == PureRed ? '.' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

// The same pattern read off a screen region: '#' black, '.' anything else.
std::vector<std::string> ScreenPattern(const Screen& screen, int left, int top, int width, int height) {
    std::vector<std::string> rows;
    for (int y = top; y < top + height; ++y) {
        std::string row;
        for (int x = left; x < left + width; ++x) {
            row += screen.Pixel(x, y) == Black ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

int CountBlack(const Screen& screen) {
    int count = 0;
    for (ColourValue p : screen.Pixels().Pixels) {
        count += p == Black ? 1 : 0;
    }
    return count;
}

// The window's slots and screen as app/ keeps them, with the effects carried out as app/ does.
struct Rig {
    FakePlatform platform;
    GraphicsSlots slots;
    SelectionState state;
    Screen screen{120, 80};

    Rig() {
        SetMarker(36, 36);
        slots.Sprites[PictureSprite].Image = std::make_shared<const Picture>(Picture::Filled(120, 80, White));
        state.SelWidth = 32;
        state.SelHeight = 32;
    }
    void SetMarker(int width, int height) { slots.Sprites[MarkerSprite] = MakeMarker(width, height); }
    void Frame() {
        screen.Clear(Black);
        DrawPictureAndMarker(state, slots.Sprites[PictureSprite].Image.get(), slots.Sprites[MarkerSprite], screen);
    }
    void Apply(const Effects& effects) { ApplyEffects(effects, slots, screen, platform); }
};

// ---- MakeMarker -------------------------------------------------------------------------------------------------

struct MarkerRow {
    int Width;
    int Height;
    std::vector<std::string> Pixels;
};

void PrintTo(const MarkerRow& row, std::ostream* out) { *out << row.Width << "x" << row.Height; }

class MarkerShapes : public ::testing::TestWithParam<MarkerRow> {};

const MarkerRow MarkerRows[] = {
    {3, 3, {"###", "#.#", "###"}},
    {5, 4, {"#####", "#...#", "#...#", "#####"}},
    {2, 2, {"##", "##"}},
    {2, 4, {"##", "##", "##", "##"}},
    {4, 2, {"####", "####"}},
    {1, 2, {"#", "#"}},
    {2, 1, {"##"}},
    {1, 4, {"#", ".", ".", "#"}},
    {4, 1, {"#..#"}},
    {1, 1, {"."}},
};

TEST_P(MarkerShapes, BlackRingOnPureRed) {
    const MarkerRow& row = GetParam();
    const Sprite marker = MakeMarker(row.Width, row.Height);
    ASSERT_TRUE(marker.Image);
    EXPECT_THAT(Pattern(*marker.Image), ElementsAreArray(row.Pixels));
    EXPECT_EQ(marker.DisplayWidth, row.Width);
    EXPECT_EQ(marker.DisplayHeight, row.Height);
    EXPECT_EQ(marker.Transparent, PureRed);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MarkerShapes, ::testing::ValuesIn(MarkerRows), [](const auto& row) {
    return std::to_string(row.param.Width) + "x" + std::to_string(row.param.Height);
});

TEST(MakeMarker, ARebuildReplacesThePreviousMarkerAndItsDisplaySize) {
    Rig rig;
    rig.slots.Sprites[MarkerSprite].DisplayWidth = 16;
    const auto first = rig.slots.Sprites[MarkerSprite].Image;
    rig.Apply({effect::RebuildMarker{35, 1}});
    const Sprite& marker = rig.slots.Sprites[MarkerSprite];
    EXPECT_NE(marker.Image, first);
    EXPECT_EQ(marker.Image->Width, 35);
    EXPECT_EQ(marker.Image->Height, 1);
    EXPECT_EQ(marker.DisplayWidth, 35);
    EXPECT_EQ(marker.DisplayHeight, 1);
    EXPECT_EQ(first->Width, 36);  // a picture already handed out stays as it was
}

TEST(MakeMarker, SizesOutsideOneToThirtySixAreClamped) {
    const Sprite small = MakeMarker(0, -5);
    EXPECT_EQ(small.Image->Width, 1);
    EXPECT_EQ(small.Image->Height, 1);
    const Sprite large = MakeMarker(1 << 30, 37);
    EXPECT_EQ(large.Image->Width, 36);
    EXPECT_EQ(large.Image->Height, 36);
    EXPECT_EQ(large.DisplayWidth, 36);
}

// ---- DrawPictureAndMarker ---------------------------------------------------------------------------------------

TEST(DrawPictureAndMarker, FirstFrameShowsTheStartUpSizeThenTheSelectionsSize) {
    Rig rig;
    rig.Frame();
    // 36 x 36 at (0, 0): the ring sits on columns and rows 0 and 35.
    EXPECT_EQ(rig.screen.Pixel(35, 10), Black);
    EXPECT_EQ(rig.screen.Pixel(10, 35), Black);
    EXPECT_EQ(rig.screen.Pixel(31, 10), White);
    EXPECT_EQ(CountBlack(rig.screen), 4 * 35);

    rig.Frame();
    // 36 marker pixels shown on 32: the ring still lands on screen pixels 0 and 31 of each axis.
    const auto shown = ScreenPattern(rig.screen, 0, 0, 33, 33);
    const std::string full(32, '#');
    const std::string side = "#" + std::string(30, '.') + "#";
    for (int y = 0; y < 33; ++y) {
        const std::string expected = y == 32 ? std::string(33, '.') : (y == 0 || y == 31 ? full : side) + ".";
        EXPECT_EQ(shown[static_cast<std::size_t>(y)], expected) << "row " << y;
    }
    EXPECT_EQ(CountBlack(rig.screen), 4 * 31);
}

TEST(DrawPictureAndMarker, DisplaySizeTakesEffectOneFrameLater) {
    Rig rig;
    rig.SetMarker(10, 10);
    rig.state.SelWidth = 20;
    rig.Frame();
    EXPECT_EQ(rig.screen.Pixel(9, 5), Black);  // still 10 wide this frame
    EXPECT_EQ(rig.screen.Pixel(19, 5), White);
    EXPECT_EQ(rig.slots.Sprites[MarkerSprite].DisplayWidth, 20);
    EXPECT_EQ(rig.slots.Sprites[MarkerSprite].Transparent, PureRed);

    rig.Frame();
    EXPECT_EQ(rig.screen.Pixel(9, 5), White);
    EXPECT_EQ(rig.screen.Pixel(19, 5), Black);
}

TEST(DrawPictureAndMarker, RingAtTenTwentyCoversExactlyTheSelectionsEdges) {
    Rig rig;
    rig.state.SelX = 10;
    rig.state.SelY = 20;
    rig.state.SelWidth = 12;
    rig.state.SelHeight = 9;
    rig.SetMarker(rig.state.SelWidth, rig.state.SelHeight);
    rig.Frame();
    for (int y = 0; y < rig.screen.Height(); ++y) {
        for (int x = 0; x < rig.screen.Width(); ++x) {
            const bool inside = x >= 10 && x <= 21 && y >= 20 && y <= 28;
            const bool edge = inside && (x == 10 || x == 21 || y == 20 || y == 28);
            ASSERT_EQ(rig.screen.Pixel(x, y), edge ? Black : White) << "at " << x << "," << y;
        }
    }
}

TEST(DrawPictureAndMarker, FiveByFiveShownAt35HasSevenPixelLines) {
    Rig rig;
    rig.state.SelX = 4;
    rig.state.SelY = 3;
    rig.state.SelWidth = 5;
    rig.state.SelHeight = 5;
    rig.SetMarker(5, 5);
    rig.state.SelWidth = 35;  // the wheel grows it; no new marker
    rig.state.SelHeight = 35;
    rig.Frame();
    rig.Frame();
    const std::string middle = ScreenPattern(rig.screen, 4, 3 + 17, 36, 1)[0];
    EXPECT_EQ(middle, std::string(7, '#') + std::string(21, '.') + std::string(7, '#') + ".");
    const auto column = ScreenPattern(rig.screen, 4 + 17, 3, 1, 36);
    std::string down;
    for (const auto& cell : column) {
        down += cell;
    }
    EXPECT_EQ(down, std::string(7, '#') + std::string(21, '.') + std::string(7, '#') + ".");
}

TEST(DrawPictureAndMarker, StartUpMarkerShownSixteenWideHasNoSideLines) {
    Rig rig;
    rig.state.SelWidth = 16;
    rig.state.SelHeight = 36;
    rig.Frame();
    rig.Frame();
    const auto shown = ScreenPattern(rig.screen, 0, 0, 17, 37);
    EXPECT_EQ(shown[0], std::string(16, '#') + ".");
    EXPECT_EQ(shown[35], std::string(16, '#') + ".");
    for (int y = 1; y < 35; ++y) {
        EXPECT_EQ(shown[static_cast<std::size_t>(y)], std::string(17, '.')) << "row " << y;
    }

    rig.state.SelHeight = 16;
    rig.Frame();
    rig.Frame();
    EXPECT_EQ(CountBlack(rig.screen), 0);
}

TEST(DrawPictureAndMarker, MarkerPartlyOrWhollyOffTheScreenIsClipped) {
    Rig rig;
    rig.state.SelX = 100;
    rig.state.SelY = 70;
    rig.Frame();
    // Only the top-left corner of the 36 x 36 ring is on the 120 x 80 screen.
    EXPECT_EQ(rig.screen.Pixel(100, 70), Black);
    EXPECT_EQ(rig.screen.Pixel(119, 70), Black);
    EXPECT_EQ(rig.screen.Pixel(101, 71), White);
    EXPECT_EQ(CountBlack(rig.screen), 20 + 9);

    rig.state.SelX = 800;
    rig.state.SelY = 650;
    rig.Frame();
    rig.Frame();
    EXPECT_EQ(CountBlack(rig.screen), 0);
}

TEST(DrawPictureAndMarker, RightButtonHidesTheMarkerUnderThePicture) {
    Rig rig;
    rig.state.SelX = 10;
    rig.state.SelY = 10;
    rig.Frame();
    ASSERT_GT(CountBlack(rig.screen), 0);
    rig.Apply(HandleMouse(rig.state, MouseState{false, true, false, 0}));
    EXPECT_EQ(CountBlack(rig.screen), 0);
}

// ---- RefreshPreview ---------------------------------------------------------------------------------------------

// Column x of the picture gets a colour of its own so that a shifted copy shows.
std::shared_ptr<const Picture> Stripes(int width, int height) {
    Picture p = Picture::Filled(width, height, Black);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            p.At(x, y) = MakeColour(x % 200 + 1, y + 1, 7);
        }
    }
    return std::make_shared<const Picture>(std::move(p));
}

TEST(RefreshPreview, PartOutsideThePictureIsBlack) {
    SelectionState state;
    state.SelX = 790;
    state.SelY = 4;
    state.SelWidth = 20;
    state.SelHeight = 10;
    state.KeyDelay = 500;
    state.RefreshPending = true;

    const Effects effects = RefreshPreview(state, Stripes(800, 12).get(), nullptr);

    ASSERT_FALSE(effects.empty());
    const auto* made = std::get_if<effect::NewPreview>(&effects[0]);
    ASSERT_TRUE(made != nullptr && made->Image);
    const auto& preview = made->Image;
    ASSERT_EQ(preview->Width, 20);
    ASSERT_EQ(preview->Height, 10);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool inPicture = x < 10 && y < 8;
            const ColourValue expected = inPicture ? MakeColour((790 + x) % 200 + 1, 4 + y + 1, 7) : Black;
            ASSERT_EQ(preview->At(x, y), expected) << "at " << x << "," << y;
        }
    }
    EXPECT_THAT(effects, ElementsAre(effects[0], Effect{effect::ButtonImage{Control::PreviewButtonSmall, preview}},
                                     Effect{effect::ButtonImage{Control::PreviewButtonLarge, preview}},
                                     Effect{effect::ControlText{Control::SizeLabel, "Sprite Taille 20x10"}},
                                     Effect{effect::Pause{500}}));
    EXPECT_FALSE(state.RefreshPending);
}

TEST(RefreshPreview, WhollyOutsideIsAllBlackAndZeroDelayIsStillOnePause) {
    SelectionState state;
    state.SelX = 800;
    state.SelY = 650;
    state.SelWidth = 35;
    state.SelHeight = 1;
    state.RefreshPending = true;
    const Effects effects = RefreshPreview(state, Stripes(30, 30).get(), nullptr);
    ASSERT_EQ(effects.size(), 5U);
    EXPECT_EQ(std::get<effect::NewPreview>(effects[0]).Image->Pixels, Picture::Filled(35, 1, Black).Pixels);
    const Effect label = effect::ControlText{Control::SizeLabel, "Sprite Taille 35x1"};
    EXPECT_EQ(effects[3], label);
    EXPECT_EQ(effects[4], Effect{effect::Pause{0}});
    EXPECT_FALSE(state.RefreshPending);
}

TEST(RefreshPreview, WithoutAPictureTheButtonsShowTheLastPreviewOrNone) {
    for (bool emptyPicture : {false, true}) {
        SCOPED_TRACE(emptyPicture ? "empty picture" : "no picture");
        const auto picture = emptyPicture ? std::make_shared<const Picture>() : nullptr;
        SelectionState state;
        state.SelWidth = 5;
        state.SelHeight = 6;
        state.KeyDelay = 100;

        // Before any preview the buttons show none (app/ then takes the sample off them); after one, it again.
        for (const auto& last :
             {std::shared_ptr<const Picture>(), std::make_shared<const Picture>(Picture::Filled(3, 3, Grey))}) {
            state.RefreshPending = true;
            EXPECT_THAT(RefreshPreview(state, picture.get(), last),
                        ElementsAre(Effect{effect::ButtonImage{Control::PreviewButtonSmall, last}},
                                    Effect{effect::ButtonImage{Control::PreviewButtonLarge, last}},
                                    Effect{effect::ControlText{Control::SizeLabel, "Sprite Taille 5x6"}},
                                    Effect{effect::Pause{100}}));
            EXPECT_FALSE(state.RefreshPending);
        }
    }
}

// ---- Frames: keys, refresh and drawing together -----------------------------------------------------------------

// One frame as the main loop runs it, without the mouse step.
void RunFrame(Rig& rig, KeyboardState keys) {
    if (rig.state.RefreshPending) {
        rig.Apply(RefreshPreview(rig.state, rig.slots.Images[PictureImage].get(), rig.slots.Images[PreviewImage]));
    }
    rig.Apply(HandleKeys(rig.state, keys, rig.slots.Sprites[PictureSprite].Image.get()));
    rig.Frame();
}

TEST(Frames, RefreshPauseFollowsTheDelayTheKeysLeft) {
    Rig rig;
    rig.slots.Images[PictureImage] = Stripes(120, 80);
    RunFrame(rig, KeyboardState{}.Press(Scan::X));
    rig.platform.Pauses.clear();
    RunFrame(rig, KeyboardState{});
    EXPECT_THAT(rig.platform.Pauses, ElementsAre(100));  // X left KeyDelay 100

    RunFrame(rig, KeyboardState{}.Press(Scan::Right).Press(Scan::LeftShift));
    rig.platform.Pauses.clear();
    RunFrame(rig, KeyboardState{});
    EXPECT_THAT(rig.platform.Pauses, ElementsAre(500));  // Shift in the same frame as the arrow
}

TEST(Frames, WheelChangeLeavesTheLabelAndPreviewAtTheLastRefresh) {
    Rig rig;
    rig.slots.Images[PictureImage] = Stripes(120, 80);
    RunFrame(rig, KeyboardState{}.Press(Scan::Right));
    RunFrame(rig, KeyboardState{});
    EXPECT_EQ(rig.platform.ControlNumber(SizeLabel).Text, "Sprite Taille 32x32");
    const auto preview = rig.slots.Images[PreviewImage];

    rig.Apply(HandleMouse(rig.state, MouseState{false, false, false, 2}));
    RunFrame(rig, KeyboardState{});
    RunFrame(rig, KeyboardState{});
    EXPECT_EQ(rig.state.SelWidth, 33);
    EXPECT_EQ(rig.platform.ControlNumber(SizeLabel).Text, "Sprite Taille 32x32");
    EXPECT_EQ(rig.slots.Images[PreviewImage], preview);

    RunFrame(rig, KeyboardState{}.Press(Scan::Left));
    RunFrame(rig, KeyboardState{});
    EXPECT_EQ(rig.platform.ControlNumber(SizeLabel).Text, "Sprite Taille 33x32");
    EXPECT_EQ(rig.slots.Images[PreviewImage]->Width, 33);
}

TEST(Frames, ResizingWithXAlwaysShowsAOnePixelFrame) {
    Rig rig;
    rig.state.SelX = 20;
    rig.state.SelY = 10;
    rig.state.SelWidth = 5;
    rig.state.SelHeight = 5;
    for (int frame = 0; frame < 6; ++frame) {
        RunFrame(rig, KeyboardState{}.Press(Scan::X).Press(Scan::Right));
        SCOPED_TRACE(frame);
        const int w = rig.state.SelWidth;
        const int h = rig.state.SelHeight;
        EXPECT_EQ(CountBlack(rig.screen), 2 * (w + h) - 4);
        EXPECT_EQ(rig.screen.Pixel(rig.state.SelX + w - 1, rig.state.SelY + h - 1), Black);
        EXPECT_EQ(rig.screen.Pixel(rig.state.SelX + 1, rig.state.SelY + 1), White);
    }
    // The first frame moved (the arrow acts before X), the others grew.
    EXPECT_EQ(rig.state.SelX, 21);
    EXPECT_EQ(rig.state.SelWidth, 10);
}

}  // namespace
}  // namespace clipmill
