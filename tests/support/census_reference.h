#pragma once

// What the census tests compare against: pictures made at random, the same on every run, and the order in which a
// plain pixel-by-pixel census meets their colours.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/picture.h"

namespace clipmill {

// A linear congruential stream; its high bits, which alone have a long period, give the numbers.
class TestNoise {
public:
    explicit TestNoise(std::uint32_t seed) : State_(seed) {}

    // A number from 0 to below - 1.
    std::uint32_t Below(std::uint32_t below) {
        State_ = State_ * 1103515245U + 12345U;
        return (State_ >> 16) % below;
    }

private:
    std::uint32_t State_;
};

// The distinct colours of `pixels` in the order of their first appearance.
template <typename Pixels>
std::vector<ColourValue> FirstAppearanceOrder(const Pixels& pixels) {
    std::vector<ColourValue> order;
    for (const ColourValue c : pixels) {
        if (std::find(order.begin(), order.end(), c) == order.end()) {
            order.push_back(c);
        }
    }
    return order;
}

}  // namespace clipmill
