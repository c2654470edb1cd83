#include "export/analyse_picture.h"

#include <utility>

#include "export/export_texts.h"

namespace clipmill {

namespace {

PictureAnalysis Analyse(ColourCensus census, const ColourTables& colours, const PaletteTables& palette) {
    if (auto* error = std::get_if<PictureError>(&census)) {
        return *error;
    }
    auto& counted = std::get<CountedPicture>(census);
    return CensusResult{std::move(counted.ThePicture), std::move(counted.Colours), colours.ColourCount,
                        PaletteLineText(palette.PaletteIndexList), counted.Reduction};
}

}  // namespace

FreshTables::FreshTables() {
    FillSymbolAlphabet(Colours);
    FillCalculatorPalette(Palette);
}

PictureAnalysis AnalysePicture(std::span<const std::uint8_t> bytes, CensusEnd end) {
    FreshTables tables;
    return AnalysePicture(bytes, tables.Colours, tables.Palette, end);
}

PictureAnalysis AnalysePicture(std::span<const std::uint8_t> bytes, ColourTables& colours, PaletteTables& palette,
                               CensusEnd end) {
    return Analyse(DecodeAndCount(bytes, colours, palette, end), colours, palette);
}

PictureAnalysis AnalysePictureRows(std::span<const std::uint8_t> bytes, ColourTables& colours, PaletteTables& palette,
                                   RowObserver& rows, CensusEnd end) {
    return Analyse(DecodeAndCountRows(bytes, colours, palette, end, rows), colours, palette);
}

PictureAnalysis AnalysePictureFile(const std::string& path, CensusEnd end) {
    FreshTables tables;
    return AnalysePictureFile(path, tables.Colours, tables.Palette, end);
}

PictureAnalysis AnalysePictureFile(const std::string& path, ColourTables& colours, PaletteTables& palette,
                                   CensusEnd end) {
    return Analyse(ReadDecodeAndCount(path, colours, palette, end), colours, palette);
}

PictureAnalysis AnalysePictureFile(PictureBytes& file, ColourTables& colours, PaletteTables& palette, CensusEnd end) {
    return Analyse(ReadDecodeAndCount(file, colours, palette, end), colours, palette);
}

}  // namespace clipmill
