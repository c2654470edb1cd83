#include "platform/qt/scan_codes.h"

#include <array>

namespace clipmill::qt {

namespace {

constexpr std::uint32_t X11KeycodeOffset = 8;
// Up to here evdev numbers the main block, the function keys up to F12 and the keypad exactly as set 1 does.
constexpr std::uint32_t LastEvdevSameAsSet1 = 88;
constexpr int ExtendedBase = 128;

struct CodePair {
    std::uint32_t From;
    int To;
};

// Linux evdev codes of the keys that a PC keyboard sends with the E0 prefix.
constexpr auto EvdevExtendedTable = std::to_array<CodePair>({
    {96, ExtendedBase + 0x1C},   // keypad Enter
    {97, ExtendedBase + 0x1D},   // Right Ctrl
    {98, ExtendedBase + 0x35},   // keypad /
    {99, ExtendedBase + 0x37},   // Print Screen
    {100, ExtendedBase + 0x38},  // Right Alt
    {102, ExtendedBase + 0x47},  // Home
    {103, ExtendedBase + 0x48},  // Up
    {104, ExtendedBase + 0x49},  // Page Up
    {105, ExtendedBase + 0x4B},  // Left
    {106, ExtendedBase + 0x4D},  // Right
    {107, ExtendedBase + 0x4F},  // End
    {108, ExtendedBase + 0x50},  // Down
    {109, ExtendedBase + 0x51},  // Page Down
    {110, ExtendedBase + 0x52},  // Insert
    {111, ExtendedBase + 0x53},  // Delete
    {125, ExtendedBase + 0x5B},  // Left Meta
    {126, ExtendedBase + 0x5C},  // Right Meta
    {127, ExtendedBase + 0x5D},  // Menu
});

// ---- Windows: not yet tested -------------------------------------------------------------------------------
constexpr std::uint32_t WindowsExtendedFlag = 0x100;
constexpr std::uint32_t WindowsScanCodeMask = 0x7F;

// ---- macOS: not yet tested ---------------------------------------------------------------------------------
// kVK_* virtual key codes of Carbon's Events.h, by physical position on an ANSI keyboard.
constexpr auto MacVirtualKeyTable = std::to_array<CodePair>({
    {0x00, 30},  {0x01, 31}, {0x02, 32},  {0x03, 33},  {0x04, 35},  {0x05, 34}, {0x06, 44},  {0x07, 45},  {0x08, 46},
    {0x09, 47},  {0x0A, 86}, {0x0B, 48},  {0x0C, 16},  {0x0D, 17},  {0x0E, 18}, {0x0F, 19},  {0x10, 21},  {0x11, 20},
    {0x12, 2},   {0x13, 3},  {0x14, 4},   {0x15, 5},   {0x16, 7},   {0x17, 6},  {0x18, 13},  {0x19, 10},  {0x1A, 8},
    {0x1B, 12},  {0x1C, 9},  {0x1D, 11},  {0x1E, 27},  {0x1F, 24},  {0x20, 22}, {0x21, 26},  {0x22, 23},  {0x23, 25},
    {0x24, 28},  {0x25, 38}, {0x26, 36},  {0x27, 40},  {0x28, 37},  {0x29, 39}, {0x2A, 43},  {0x2B, 51},  {0x2C, 53},
    {0x2D, 49},  {0x2E, 50}, {0x2F, 52},  {0x30, 15},  {0x31, 57},  {0x32, 41}, {0x33, 14},  {0x35, 1},   {0x36, 220},
    {0x37, 219}, {0x38, 42}, {0x39, 58},  {0x3A, 56},  {0x3B, 29},  {0x3C, 54}, {0x3D, 184}, {0x3E, 157}, {0x41, 83},
    {0x43, 55},  {0x45, 78}, {0x47, 69},  {0x4B, 181}, {0x4C, 156}, {0x4E, 74}, {0x52, 82},  {0x53, 79},  {0x54, 80},
    {0x55, 81},  {0x56, 75}, {0x57, 76},  {0x58, 77},  {0x59, 71},  {0x5B, 72}, {0x5C, 73},  {0x60, 63},  {0x61, 64},
    {0x62, 65},  {0x63, 61}, {0x64, 66},  {0x65, 67},  {0x67, 87},  {0x6D, 68}, {0x6F, 88},  {0x73, 199}, {0x74, 201},
    {0x75, 211}, {0x76, 62}, {0x77, 207}, {0x78, 60},  {0x79, 209}, {0x7A, 59}, {0x7B, 203}, {0x7C, 205}, {0x7D, 208},
    {0x7E, 200},
});

template <std::size_t N>
int Lookup(const std::array<CodePair, N>& table, std::uint32_t from) {
    for (const CodePair& pair : table) {
        if (pair.From == from) {
            return pair.To;
        }
    }
    return 0;
}

}  // namespace

int ScanCodeFromEvdevNative(std::uint32_t nativeScanCode) {
    if (nativeScanCode <= X11KeycodeOffset) {
        return 0;
    }
    const std::uint32_t evdev = nativeScanCode - X11KeycodeOffset;
    if (evdev <= LastEvdevSameAsSet1) {
        return static_cast<int>(evdev);
    }
    return Lookup(EvdevExtendedTable, evdev);
}

int ScanCodeFromWindowsNative(std::uint32_t nativeScanCode) {
    const int code = static_cast<int>(nativeScanCode & WindowsScanCodeMask);
    if (code == 0) {
        return 0;
    }
    return (nativeScanCode & WindowsExtendedFlag) != 0 ? ExtendedBase + code : code;
}

int ScanCodeFromMacVirtualKey(std::uint32_t nativeVirtualKey) { return Lookup(MacVirtualKeyTable, nativeVirtualKey); }

}  // namespace clipmill::qt
