#pragma once

#include <span>
#include <string_view>

// The physical keys a browser names in KeyboardEvent.code, with the PC set-1 scan code each one sends (keys sent
// with the E0 prefix are 128 plus the second byte), the numbers the program reads keys by. Free of the browser so
// it can be checked alone.
namespace clipmill::web {

struct KeyCode {
    std::string_view Code;  // KeyboardEvent.code: the key's place on a US keyboard, whatever the layout
    int ScanCode;
};

// Every key the page reports; the others read as no key.
std::span<const KeyCode> KeyCodes();

}  // namespace clipmill::web
