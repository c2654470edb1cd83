#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "platform/picture.h"

namespace clipmill {

constexpr std::size_t ColourValueCount = std::size_t{1} << 24;
constexpr int ColourLimit = 36;
// Entries 0 to 40: symbols for places 1 to 35, then five entries that stay 0.
constexpr std::size_t SymbolAlphabetSize = 41;

// A fixed-size table that starts as zeros. calloc hands out untouched zero pages, so a table of 16 Mi entries
// costs neither start-up time nor resident memory until a picture's colours are written into it.
template <typename T>
class ZeroedTable {
public:
    explicit ZeroedTable(std::size_t size) : Size_(size), Data_(static_cast<T*>(std::calloc(size, sizeof(T)))) {
        if (!Data_) {
            throw std::bad_alloc();
        }
    }
    T& operator[](std::size_t i) { return Data_.get()[i]; }
    const T& operator[](std::size_t i) const { return Data_.get()[i]; }
    [[nodiscard]] T* data() { return Data_.get(); }
    [[nodiscard]] const T* data() const { return Data_.get(); }
    [[nodiscard]] std::size_t size() const { return Size_; }
    T* begin() { return Data_.get(); }
    T* end() { return Data_.get() + Size_; }

private:
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::size_t Size_;
    std::unique_ptr<T, Free> Data_;
};

// The colour census tables. SeenTable and SymbolTable are indexed directly by ColourValue with no hashing;
// nothing outside picture/ and export/ reads them, so they are kept narrow (a bit and a byte per colour).
struct ColourTables {
    std::array<std::int32_t, SymbolAlphabetSize> SymbolAlphabet{};
    std::vector<ColourValue> ColourList;
    ZeroedTable<std::uint64_t> SeenTable{ColourValueCount / 64};
    ZeroedTable<std::uint8_t> SymbolTable{ColourValueCount};
    std::int32_t ColourCount = 0;

    [[nodiscard]] bool Seen(ColourValue c) const { return ((SeenTable[c >> 6] >> (c & 63)) & 1U) != 0; }
    void MarkSeen(ColourValue c) { SeenTable[c >> 6] |= std::uint64_t{1} << (c & 63); }
    void ForgetSeen(ColourValue c) { SeenTable[c >> 6] &= ~(std::uint64_t{1} << (c & 63)); }
};

// Entries 1..9 are '1'..'9', 10..35 are 'A'..'Z'; 0 and 36..40 stay 0.
void FillSymbolAlphabet(ColourTables& tables);

}  // namespace clipmill
