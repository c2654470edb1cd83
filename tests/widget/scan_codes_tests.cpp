#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/qt/scan_codes.h"

namespace clipmill::qt {
namespace {

TEST(ScanCodesTest, X11KeycodesBecomeSet1Codes) {
    struct Case {
        std::uint32_t Native;
        int ScanCode;
    };
    const Case cases[] = {
        // Main block, function keys and keypad: evdev numbers them as set 1 does.
        {9, Scan::Escape},
        {25, Scan::W},
        {37, Scan::LeftCtrl},
        {50, Scan::LeftShift},
        {52, Scan::Z},
        {53, Scan::X},
        {67, Scan::F1},
        {95, 87},
        {96, 88},
        // E0 keys.
        {111, Scan::Up},
        {113, Scan::Left},
        {114, Scan::Right},
        {116, Scan::Down},
        {104, 156},
        {105, 157},
        {108, 184},
        {110, 199},
        {112, 201},
        {115, 207},
        {117, 209},
        {118, 210},
        {119, 211},
        // Nothing known.
        {0, 0},
        {8, 0},
        {97, 0},
        {101, 0},
        {255, 0},
        {0xFFFFFFFFU, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScanCodeFromEvdevNative(c.Native), c.ScanCode) << "native " << c.Native;
    }
}

}  // namespace
}  // namespace clipmill::qt
