#pragma once

#include <array>
#include <cstdint>

namespace clipmill {

constexpr std::int32_t SavedSpriteCapacity = 401;

// The selection's corner limits; they hold whatever the picture's size.
constexpr std::int32_t MaxSelX = 800;
constexpr std::int32_t MaxSelY = 650;
constexpr std::int32_t MinSelSize = 1;
constexpr std::int32_t MaxSelSize = 35;

// Four parallel columns: entry n is the selection as it was at save n.
struct SavedSpriteTable {
    std::array<std::int32_t, SavedSpriteCapacity> X{};
    std::array<std::int32_t, SavedSpriteCapacity> Y{};
    std::array<std::int32_t, SavedSpriteCapacity> Width{};
    std::array<std::int32_t, SavedSpriteCapacity> Height{};
};

// What the arrow keys do. The numbers are the ones the step-move status texts show.
enum class MoveMode : std::int32_t { PixelMoves = 0, StepMoves = 1, Resize = 3 };

struct SelectionState {
    std::int32_t SelX = 0;  // picture pixels, which are also screen pixels
    std::int32_t SelY = 0;
    std::int32_t SelWidth = 0;
    std::int32_t SelHeight = 0;
    clipmill::MoveMode MoveMode = clipmill::MoveMode::PixelMoves;
    std::int32_t KeyDelay = 0;  // milliseconds
    bool RefreshPending = false;
    bool SaveLatch = false;  // a save key is held and its save has been done
    bool FitLatch = false;   // the fit key is held and its fit has been done
    SavedSpriteTable Saved;
    std::int32_t SavedCount = 0;
};

}  // namespace clipmill
