#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/picture.h"

namespace clipmill {

// The window's controls the selection relabels, enables or fills, named by what they are for; app/ knows their
// numbers.
enum class Control {
    EnterButton,
    ExportPaletteButton,
    ExportSpriteButton,
    PreviewButtonSmall,
    PreviewButtonLarge,
    SizeLabel
};

// What the selection's rules ask of the window, as plain values; app/ carries them out in order, so a pause stops the
// loop exactly between the effects before and after it.
namespace effect {

struct StatusText {
    std::string Text;
    bool operator==(const StatusText&) const = default;
};
struct ControlEnabled {
    Control Which;
    bool Enabled;
    bool operator==(const ControlEnabled&) const = default;
};
struct ControlText {
    Control Which;
    std::string Text;
    bool operator==(const ControlText&) const = default;
};
// A null image shows none.
struct ButtonImage {
    Control Which;
    std::shared_ptr<const Picture> Image;
    bool operator==(const ButtonImage&) const = default;
};
// The preview just built: it replaces the kept one, which later refreshes without a picture show again.
struct NewPreview {
    std::shared_ptr<const Picture> Image;
    bool operator==(const NewPreview&) const = default;
};
// The marker is built again at this size (MakeMarker).
struct RebuildMarker {
    int Width;
    int Height;
    bool operator==(const RebuildMarker&) const = default;
};
// On the 2D screen, over what the frame has drawn so far.
struct DrawText {
    int X;
    int Y;
    std::string Text;
    ColourValue Front;
    ColourValue Back;
    bool operator==(const DrawText&) const = default;
};
// The picture at the screen's origin, over the marker.
struct DrawPicture {
    bool operator==(const DrawPicture&) const = default;
};
struct ReleaseMouse {
    bool operator==(const ReleaseMouse&) const = default;
};
// The user asks to quit; app/ puts the question, and Yes ends the program.
struct AskToQuit {
    bool operator==(const AskToQuit&) const = default;
};
// The program ends at once; no effect after it is carried out.
struct EndProgram {
    bool operator==(const EndProgram&) const = default;
};
// Stops the whole loop, even for 0 ms.
struct Pause {
    int Milliseconds;
    bool operator==(const Pause&) const = default;
};

}  // namespace effect

using Effect = std::variant<effect::StatusText, effect::ControlEnabled, effect::ControlText, effect::ButtonImage,
                            effect::NewPreview, effect::RebuildMarker, effect::DrawText, effect::DrawPicture,
                            effect::ReleaseMouse, effect::AskToQuit, effect::EndProgram, effect::Pause>;
using Effects = std::vector<Effect>;

}  // namespace clipmill
