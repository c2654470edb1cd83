#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "picture/calculator_palette.h"
#include "picture/census.h"
#include "picture/colour_tables.h"
#include "platform/picture.h"

namespace clipmill {

// What one picture gives before any rectangle is saved.
struct CensusResult {
    std::shared_ptr<const Picture> ThePicture;  // null when the caller took the rows instead
    // By place, the place that gets symbol "1" first; on fresh tables the order in which the census met them.
    std::vector<CensusColour> Colours;
    std::int32_t NewColours = 0;                // colours the tables did not hold before, which the limit applies to
    std::string PaletteLine;                    // "{0," and 42 palette indexes, as the clipboard receives it
    std::optional<ReductionFigures> Reduction;  // with CensusEnd::Reduce, when the picture was reduced
};

using PictureAnalysis = std::variant<CensusResult, PictureError>;

// Tables as start-up leaves them: the symbol alphabet and the calculator palette filled, no colour seen.
struct FreshTables {
    FreshTables();
    ColourTables Colours;
    PaletteTables Palette;
};

// The headless picture core: decode, census, limit, symbols, matching and the palette line, with no window,
// dialog or clipboard. These start from fresh tables, as the window program's first load does. With
// CensusEnd::WholePicture a picture of too many colours is counted to its end, so that its refusal gives the true
// count; the window program, whose refusal gives no count, stops at the first colour too many.
PictureAnalysis AnalysePicture(std::span<const std::uint8_t> bytes, CensusEnd end = CensusEnd::WholePicture);
PictureAnalysis AnalysePictureFile(const std::string& path, CensusEnd end = CensusEnd::WholePicture);

// The same on tables that keep what earlier pictures wrote, as the window program's later loads need, or on
// tables a caller keeps to read the symbols afterwards. ColourCount starts again from 0 before the picture is read.
PictureAnalysis AnalysePicture(std::span<const std::uint8_t> bytes, ColourTables& colours, PaletteTables& palette,
                               CensusEnd end = CensusEnd::WholePicture);
PictureAnalysis AnalysePictureFile(const std::string& path, ColourTables& colours, PaletteTables& palette,
                                   CensusEnd end = CensusEnd::WholePicture);
// The same on a file opened once (OpenPictureFile) for several analyses of one load.
PictureAnalysis AnalysePictureFile(PictureBytes& file, ColourTables& colours, PaletteTables& palette, CensusEnd end);

// The same for a caller that takes what it needs from the rows (`rows` sees them after the census) instead of
// keeping the picture, which the decode then lets go row by row: ThePicture is null. See DecodeAndCountRows.
PictureAnalysis AnalysePictureRows(std::span<const std::uint8_t> bytes, ColourTables& colours, PaletteTables& palette,
                                   RowObserver& rows, CensusEnd end = CensusEnd::WholePicture);

}  // namespace clipmill
