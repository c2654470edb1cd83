#pragma once

#include <cstdint>

// Physical-key translation from what each window system reports to PC set-1 scan codes (keys sent with the E0
// prefix are 128 plus the second byte). 0 means "no key we know". Kept free of Qt so it can be checked alone.
namespace clipmill::qt {

// Linux (X11, XWayland, Wayland, offscreen): Qt's nativeScanCode is the evdev code plus 8.
int ScanCodeFromEvdevNative(std::uint32_t nativeScanCode);

// Windows, not yet tested: Qt's nativeScanCode is already set 1, with 0x100 marking an E0 key.
int ScanCodeFromWindowsNative(std::uint32_t nativeScanCode);

// macOS, not yet tested: Qt gives no scan code there, so the key is found from nativeVirtualKey (kVK_*).
int ScanCodeFromMacVirtualKey(std::uint32_t nativeVirtualKey);

}  // namespace clipmill::qt
