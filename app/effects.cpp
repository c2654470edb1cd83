#include "app/effects.h"

#include <type_traits>
#include <variant>

#include "app/controls.h"
#include "selection/marker.h"

namespace clipmill {

namespace {

bool AskToQuit(Platform& platform) {
    return platform.ShowMessage("Info !", "Voulez-vous quitter le programme ?", MessageButtons::YesNo) ==
           MessageAnswer::Yes;
}

LoopStep Apply(const Effect& what, GraphicsSlots& slots, Screen& screen, Platform& platform) {
    return std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, effect::StatusText>) {
                platform.SetStatusText(e.Text);
            } else if constexpr (std::is_same_v<E, effect::ControlEnabled>) {
                platform.SetControlEnabled(NumberOf(e.Which), e.Enabled);
            } else if constexpr (std::is_same_v<E, effect::ControlText>) {
                platform.SetControlText(NumberOf(e.Which), e.Text);
            } else if constexpr (std::is_same_v<E, effect::ButtonImage>) {
                const Picture noImage;
                platform.SetButtonImage(NumberOf(e.Which), e.Image ? *e.Image : noImage);
            } else if constexpr (std::is_same_v<E, effect::NewPreview>) {
                slots.Images[PreviewImage] = e.Image;
            } else if constexpr (std::is_same_v<E, effect::RebuildMarker>) {
                slots.Sprites[MarkerSprite] = MakeMarker(e.Width, e.Height);
            } else if constexpr (std::is_same_v<E, effect::DrawText>) {
                screen.DrawText(e.X, e.Y, e.Text, e.Front, e.Back);
            } else if constexpr (std::is_same_v<E, effect::DrawPicture>) {
                if (const auto& picture = slots.Sprites[PictureSprite].Image) {
                    screen.DrawOpaque(*picture, 0, 0);
                }
            } else if constexpr (std::is_same_v<E, effect::ReleaseMouse>) {
                platform.ReleaseMouse();
            } else if constexpr (std::is_same_v<E, effect::AskToQuit>) {
                return AskToQuit(platform) ? LoopStep::End : LoopStep::Continue;
            } else if constexpr (std::is_same_v<E, effect::EndProgram>) {
                return LoopStep::End;
            } else {
                static_assert(std::is_same_v<E, effect::Pause>);
                platform.Pause(e.Milliseconds);
            }
            return LoopStep::Continue;
        },
        what);
}

}  // namespace

LoopStep ApplyEffects(const Effects& effects, GraphicsSlots& slots, Screen& screen, Platform& platform) {
    for (const Effect& what : effects) {
        if (Apply(what, slots, screen, platform) == LoopStep::End) {
            return LoopStep::End;
        }
    }
    return LoopStep::Continue;
}

}  // namespace clipmill
