#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "picture/calculator_palette.h"
#include "picture/colour_tables.h"
#include "picture/reduce.h"
#include "platform/decode/decode.h"
#include "platform/picture.h"

namespace clipmill {

enum class PictureErrorKind {
    Unreadable,      // the file could not be read: CannotRead, or TooLarge for a file over MaxPictureFileBytes
    Undecodable,     // read, but no decoder gave a picture: the decoder's reason
    TooLarge,        // over MaxPictureSide or MaxPicturePixels (TooLarge), or more than memory holds (OutOfMemory)
    TooManyColours,  // more than ColourLimit colours new to the tables
    Cancelled,       // the user cancelled the load while it ran (Cancelled, from a backend's DecodeWatcher)
};

// Why a picture gave no census.
struct PictureError {
    PictureErrorKind Kind = PictureErrorKind::Unreadable;
    std::optional<DecodeError> Reason;  // every kind but TooManyColours
    std::int32_t ColourCount = 0;       // TooManyColours: the colours the census counted
};

// Appends the picture's colours not seen before to ColourList, in row order, counting them in ColourCount.
void TakeCensus(const Picture& picture, ColourTables& colours);

// One place of ColourList with what the census gave it. Symbol is a character code, 0 for none; PaletteIndex
// is -1 for a place past the index list.
struct CensusColour {
    ColourValue Colour = 0;
    std::int32_t Symbol = 0;
    std::int32_t PaletteIndex = 0;
};

// A picture that passed the census, ready to be shared by several slots.
struct CensusResult {
    std::shared_ptr<const Picture> ThePicture;  // null when the caller took the rows instead
    // By place, the place that gets symbol "1" first, as numbered before the sort; on fresh tables the order in
    // which the census met them.
    std::vector<CensusColour> Colours;
    std::int32_t NewColours = 0;                // colours the tables did not hold before, which the limit applies to
    std::optional<ReductionFigures> Reduction;  // with CensusEnd::Reduce, when the picture was reduced
};

using ColourCensus = std::variant<CensusResult, PictureError>;

// What becomes of a picture past ColourLimit: counted to its end, so that the refusal gives the true count; refused
// as soon as the census meets one colour too many, which spares decoding the rest; or decoded whole and reduced
// to the calculator's palette (ReduceToPalette), whose census then passes. A picture within the limit is counted
// and kept alike by all three.
enum class CensusEnd { WholePicture, AtLimit, Reduce };

// Where a picture's bytes come from: bytes in memory; a file by its path, read as the decoder goes, so that a
// picture refused early for its colours costs the reading of a few rows; or a file already opened with
// PictureBytes::OpenFile, which the decodes of one load share, each reading only the pieces the ones before it
// did not.
using PictureSource = std::variant<std::span<const std::uint8_t>, std::string, PictureBytes*>;

// Tables as start-up leaves them: the symbol alphabet and the calculator palette filled, no colour seen.
struct FreshTables {
    FreshTables();
    ColourTables Colours;
    PaletteTables Palette;
};

// The picture core, with no window, dialog or clipboard: decodes the picture and takes the census on each row as
// the decoder finishes it, then the limit, the symbols and palette indexes by place (PaletteIndexList, which the
// palette line is written from), then ColourList sorted. The tables keep what earlier pictures wrote, so a colour
// they already hold is not counted again and keeps its place among the sorted earlier colours; on fresh tables
// the places are the census order. ColourCount starts again from 0.
// A picture that gives no census leaves the tables as they were, ColourCount 0, except that with TooManyColours
// ColourCount is the count (ColourLimit + 1 with CensusEnd::AtLimit). A file that cannot be opened, or that the
// decoder saw end where it could not be read, is Unreadable. A reduction that cannot have its memory ends as
// TooLarge with OutOfMemory.
// `rows`, when given, is a caller that keeps what it needs of the rows instead of the picture: it sees each row
// after the census has counted it, while the colours stay within ColourLimit, and answers as a RowObserver. Its
// NeedsPicture answers for the decode (RowObserver, platform/decode/decode.h). The result then holds no picture,
// but with CensusEnd::Reduce, which decodes the picture whole and keeps it.
ColourCensus DecodeAndCount(const PictureSource& source, ColourTables& colours, PaletteTables& palette, CensusEnd end,
                            RowObserver* rows = nullptr);

}  // namespace clipmill
