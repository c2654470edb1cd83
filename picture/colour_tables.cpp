#include "picture/colour_tables.h"

namespace clipmill {

namespace {

constexpr int LastDigitSymbol = 9;
constexpr int LastLetterSymbol = 35;
constexpr std::int32_t DigitOffset = '0';        // 1 -> '1'
constexpr std::int32_t LetterOffset = 'A' - 10;  // 10 -> 'A'

}  // namespace

void FillSymbolAlphabet(ColourTables& tables) {
    for (int n = 1; n <= LastLetterSymbol; ++n) {
        tables.SymbolAlphabet[static_cast<std::size_t>(n)] = n + (n <= LastDigitSymbol ? DigitOffset : LetterOffset);
    }
}

}  // namespace clipmill
