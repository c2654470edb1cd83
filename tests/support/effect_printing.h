#pragma once

// Readable effects in the tests' failure messages.

#include <ostream>

#include "selection/effects.h"

namespace clipmill {

inline const char* NameOf(Control control) {
    switch (control) {
        case Control::EnterButton:
            return "EnterButton";
        case Control::ExportPaletteButton:
            return "ExportPaletteButton";
        case Control::ExportSpriteButton:
            return "ExportSpriteButton";
        case Control::PreviewButtonSmall:
            return "PreviewButtonSmall";
        case Control::PreviewButtonLarge:
            return "PreviewButtonLarge";
        case Control::SizeLabel:
            return "SizeLabel";
    }
    return "?";
}

inline void PrintTo(Control control, std::ostream* out) { *out << NameOf(control); }

namespace effect {

inline void PrintSize(const std::shared_ptr<const Picture>& image, std::ostream* out) {
    if (image) {
        *out << image->Width << "x" << image->Height;
    } else {
        *out << "none";
    }
}

inline void PrintTo(const StatusText& e, std::ostream* out) { *out << "StatusText \"" << e.Text << "\""; }
inline void PrintTo(const ControlEnabled& e, std::ostream* out) {
    *out << "ControlEnabled " << NameOf(e.Which) << " " << (e.Enabled ? "true" : "false");
}
inline void PrintTo(const ControlText& e, std::ostream* out) {
    *out << "ControlText " << NameOf(e.Which) << " \"" << e.Text << "\"";
}
inline void PrintTo(const ButtonImage& e, std::ostream* out) {
    *out << "ButtonImage " << NameOf(e.Which) << " ";
    PrintSize(e.Image, out);
}
inline void PrintTo(const NewPreview& e, std::ostream* out) {
    *out << "NewPreview ";
    PrintSize(e.Image, out);
}
inline void PrintTo(const RebuildMarker& e, std::ostream* out) {
    *out << "RebuildMarker " << e.Width << "x" << e.Height;
}
inline void PrintTo(const DrawText& e, std::ostream* out) {
    *out << "DrawText " << e.X << "," << e.Y << " \"" << e.Text << "\" " << e.Front << " on " << e.Back;
}
inline void PrintTo(const DrawPicture&, std::ostream* out) { *out << "DrawPicture"; }
inline void PrintTo(const ReleaseMouse&, std::ostream* out) { *out << "ReleaseMouse"; }
inline void PrintTo(const AskToQuit&, std::ostream* out) { *out << "AskToQuit"; }
inline void PrintTo(const EndProgram&, std::ostream* out) { *out << "EndProgram"; }
inline void PrintTo(const Pause& e, std::ostream* out) { *out << "Pause " << e.Milliseconds; }

}  // namespace effect
}  // namespace clipmill
