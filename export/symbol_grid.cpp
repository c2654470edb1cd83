#include "export/symbol_grid.h"

#include <algorithm>
#include <cstddef>

namespace clipmill {

PixelWindow PixelWindow::Joined(const PixelWindow& other) const {
    if (other.Empty()) {
        return *this;
    }
    if (Empty()) {
        return other;
    }
    return {std::min(Left, other.Left), std::min(Top, other.Top), std::max(Right, other.Right),
            std::max(Bottom, other.Bottom)};
}

SymbolGrid::Place SymbolGrid::PlaceOf(ColourValue colour) {
    // Pictures for the calculator are runs of one colour, so the last answer is nearly always the next.
    if (colour == LastColour_) {
        return LastPlace_;
    }
    const std::vector<ColourValue>& list = Colours_.ColourList;
    const auto found = std::find(list.begin(), list.end(), colour);
    const auto place = static_cast<std::size_t>(found - list.begin()) + 1;
    LastColour_ = colour;
    LastPlace_ = found != list.end() && place <= std::numeric_limits<Place>::max() ? static_cast<Place>(place) : 0;
    return LastPlace_;
}

bool SymbolGrid::SeeRows(const ColourValue* rows, std::int32_t width, std::int32_t count) {
    if (Height_ == 0) {
        Width_ = width;
        Left_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(Window_.Left, 0, width));
        Right_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(Window_.Right, Left_, width));
    }
    for (std::int32_t r = 0; r < count; ++r, ++Height_) {
        if (Height_ < Window_.Top || Height_ >= Window_.Bottom || Left_ == Right_) {
            continue;
        }
        const ColourValue* row = rows + static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
        std::vector<Place>& places = Rows_.emplace_back(static_cast<std::size_t>(Right_ - Left_));
        for (std::int32_t x = Left_; x < Right_; ++x) {
            places[static_cast<std::size_t>(x - Left_)] = PlaceOf(row[x] & ColourMask);
        }
    }
    return true;
}

void SymbolGrid::GiveSymbols(const std::vector<CensusColour>& places) {
    Symbols_.fill(0);
    for (std::size_t place = 1; place <= places.size() && place < Symbols_.size(); ++place) {
        Symbols_[place] = static_cast<char>(places[place - 1].Symbol);
    }
}

const std::uint8_t* SymbolGrid::Places(std::int32_t row) const {
    const std::int64_t kept = row - std::max<std::int64_t>(Window_.Top, 0);
    return kept >= 0 && kept < static_cast<std::int64_t>(Rows_.size()) ? Rows_[static_cast<std::size_t>(kept)].data()
                                                                       : nullptr;
}

void SymbolGrid::ReadRow(std::int32_t row, std::int32_t begin, std::int32_t end, char* out) const {
    const std::uint8_t* places = Places(row);
    for (std::int32_t x = begin; x < end; ++x) {
        *out++ = places != nullptr && x >= Left_ && x < Right_ ? Symbols_[places[static_cast<std::size_t>(x - Left_)]]
                                                               : char{0};
    }
}

}  // namespace clipmill
