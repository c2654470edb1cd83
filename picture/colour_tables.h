#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/picture.h"

namespace clipmill {

constexpr std::size_t ColourValueCount = std::size_t{1} << 24;
constexpr int ColourLimit = 36;

// The colour census tables. SeenTable and SymbolTable are indexed directly by ColourValue with no hashing;
// nothing outside picture/ and export/ reads them, so they are kept narrow (a bit and a byte per colour).
struct ColourTables {
    std::array<std::int32_t, 41> SymbolAlphabet{};
    std::vector<ColourValue> ColourList;
    std::vector<std::uint64_t> SeenTable = std::vector<std::uint64_t>(ColourValueCount / 64);
    std::vector<std::uint8_t> SymbolTable = std::vector<std::uint8_t>(ColourValueCount);
    std::int32_t ColourCount = 0;

    [[nodiscard]] bool Seen(ColourValue c) const { return ((SeenTable[c >> 6] >> (c & 63)) & 1U) != 0; }
    void MarkSeen(ColourValue c) { SeenTable[c >> 6] |= std::uint64_t{1} << (c & 63); }
};

// Entries 1..9 are '1'..'9', 10..35 are 'A'..'Z'; 0 and 36..40 stay 0.
void FillSymbolAlphabet(ColourTables& tables);

}  // namespace clipmill
