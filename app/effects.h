#pragma once

#include "app/clipmill.h"
#include "app/graphics_slots.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "selection/effects.h"

namespace clipmill {

// Carries out the effects in order through the platform, on the slots and on the screen; End, with the effects
// after it left undone, at EndProgram or at a Yes to the quit question.
LoopStep ApplyEffects(const Effects& effects, GraphicsSlots& slots, Screen& screen, Platform& platform);

}  // namespace clipmill
