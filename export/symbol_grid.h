#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "picture/census.h"
#include "picture/colour_tables.h"
#include "platform/decode/decode.h"

namespace clipmill {

// Where a picture's symbols are read from, for the sprite export: the window program reads its picture through
// the symbol table, the export command a SymbolGrid.
class PictureSymbols {
public:
    PictureSymbols() = default;
    PictureSymbols(const PictureSymbols&) = delete;
    PictureSymbols& operator=(const PictureSymbols&) = delete;
    virtual ~PictureSymbols() = default;

    [[nodiscard]] virtual std::int32_t Width() const = 0;
    [[nodiscard]] virtual std::int32_t Height() const = 0;
    // The symbols of the pixels [begin, end) of `row`, all within the picture, 0 for a pixel without one.
    virtual void ReadRow(std::int32_t row, std::int32_t begin, std::int32_t end, char* out) const = 0;

protected:
    PictureSymbols(PictureSymbols&&) = default;
    PictureSymbols& operator=(PictureSymbols&&) = default;
};

// The pixels a grid keeps: Left <= x < Right and Top <= y < Bottom, clipped to the picture.
struct PixelWindow {
    static constexpr std::int64_t Unbounded = std::numeric_limits<std::int64_t>::max();
    std::int64_t Left = 0;
    std::int64_t Top = 0;
    std::int64_t Right = 0;
    std::int64_t Bottom = 0;

    [[nodiscard]] bool Empty() const { return Right <= Left || Bottom <= Top; }
    // The smallest window that holds both.
    [[nodiscard]] PixelWindow Joined(const PixelWindow& other) const;
};

// The census place of each pixel of a window of a picture, taken from the rows as the decoder hands them on after
// the census, so that the sprite export needs no picture: one byte a pixel of the window against four a pixel of
// the whole picture. Its pixels read as symbols once GiveSymbols has been told what the census made of its places.
class SymbolGrid final : public RowObserver, public PictureSymbols {
public:
    SymbolGrid(const ColourTables& colours, const PixelWindow& window) : Colours_(colours), Window_(window) {}

    bool SeeRows(const ColourValue* rows, std::int32_t width, std::int32_t count) override;
    [[nodiscard]] bool NeedsPicture() const override { return false; }

    // `places` as the census gave them, by place (CensusResult::Colours).
    void GiveSymbols(const std::vector<CensusColour>& places);

    [[nodiscard]] std::int32_t Width() const override { return Width_; }
    [[nodiscard]] std::int32_t Height() const override { return Height_; }
    // A pixel outside the window reads as having no symbol; the caller keeps its rectangles within the window.
    void ReadRow(std::int32_t row, std::int32_t begin, std::int32_t end, char* out) const override;

    // The census places of a row's pixels from the window's left column to its right one, null for a row outside
    // the window: place n is ColourList's n-th colour, 0 a colour the census did not place.
    [[nodiscard]] const std::uint8_t* Places(std::int32_t row) const;
    [[nodiscard]] std::int32_t WindowLeft() const { return Left_; }
    [[nodiscard]] std::int32_t WindowRight() const { return Right_; }

private:
    // Places are numbered from 1 in the census's order; 0 is kept for a pixel whose colour has no place here.
    using Place = std::uint8_t;
    Place PlaceOf(ColourValue colour);

    const ColourTables& Colours_;
    PixelWindow Window_;
    std::int32_t Width_ = 0;
    std::int32_t Height_ = 0;
    std::int32_t Left_ = 0;  // the window's columns, once the picture's width is known
    std::int32_t Right_ = 0;
    std::vector<std::vector<Place>> Rows_;  // from the window's top row; a row at a time, as the height is not known
    ColourValue LastColour_ = ~ColourValue{0};
    Place LastPlace_ = 0;
    std::array<char, std::numeric_limits<Place>::max() + 1> Symbols_{};
};

}  // namespace clipmill
