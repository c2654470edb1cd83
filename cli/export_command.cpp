// clipmill-export's run: the steps from the checked options to the files and the data on standard output, in an
// order that refuses what it can before any work; the pieces it runs are in the other files of this folder.

#include "cli/export_command.h"

#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/input_sources.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/rectangles.h"
#include "cli/safe_write.h"
#include "export/export_texts.h"
#include "export/picture_file.h"
#include "export/program_file.h"
#include "export/symbol_grid.h"
#include "picture/census.h"

namespace clipmill {

namespace {

using namespace cli;

// Checked before any work, so that a refused target costs nothing.
std::variant<std::optional<WriteTarget>, Failure> Target(const std::string& path, const std::string& picture) {
    if (path.empty()) {
        return std::optional<WriteTarget>();
    }
    auto checked = CheckWriteTarget(path, PictureFileStatus(picture));
    if (auto* failure = std::get_if<Failure>(&checked)) {
        return *failure;
    }
    return std::optional<WriteTarget>(std::get<WriteTarget>(std::move(checked)));
}

// The program file of the text, refused when the calculator cannot hold it.
std::optional<Failure> WriteProgramFile(const Options& options, const WriteTarget& target, std::string programText) {
    const std::string shownFile = Shown(options.ProgramFile);
    auto tokens = TokenizeProgramText(programText);
    programText = std::string();  // the file is then built in the memory the text leaves
    if (const auto* untokenizable = std::get_if<UntokenizableText>(&tokens)) {
        return Failure{ExportCannotWrite, shownFile + ": the text has no calculator token at byte " +
                                              std::to_string(untokenizable->Offset)};
    }
    const auto& body = std::get<std::vector<std::uint8_t>>(tokens);
    if (body.size() > MaxProgramBodyBytes) {
        return Failure{ExportTooLargeForCalculator, shownFile + ": the program would be " +
                                                        std::to_string(body.size()) +
                                                        " bytes; one calculator variable holds at most " +
                                                        std::to_string(MaxProgramBodyBytes) + "; nothing written"};
    }
    const std::vector<std::uint8_t> file = ProgramFileBytes(ChosenProgramName(options), body);
    if (auto problem = WriteWholeFile(target, file)) {
        return Failure{ExportCannotWrite, shownFile + ": cannot be written: " + *problem};
    }
    return std::nullopt;
}

int Run(const Options& options, std::istream& in, std::ostream& out, std::ostream& err) {
    auto target = Target(options.ProgramFile, options.Picture);
    if (auto* failure = std::get_if<Failure>(&target)) {
        return Fail(err, *failure);
    }
    auto pictureTarget = Target(options.PictureFile, options.Picture);
    if (auto* failure = std::get_if<Failure>(&pictureTarget)) {
        return Fail(err, *failure);
    }
    const std::optional<WriteTarget>& programFile = std::get<std::optional<WriteTarget>>(target);
    const std::optional<WriteTarget>& pictureFile = std::get<std::optional<WriteTarget>>(pictureTarget);
    auto sources = RectangleSources(options, in);
    if (auto* failure = std::get_if<Failure>(&sources)) {
        return Fail(err, *failure);
    }
    auto& rectangleSources = std::get<std::vector<RectangleSource>>(sources);

    PictureInput input;
    if (auto failure = ReadPicture(options.Picture, in, input)) {
        return Fail(err, *failure);
    }
    const std::string pictureName = Shown(options.Picture);
    // The picture is not kept: the grid keeps the census place of each pixel the rectangles can read, a byte
    // each, from the rows as they are decoded, and the decoder lets each row go once it is counted.
    FreshTables tables;
    SymbolGrid picture(tables.Colours, PixelsRead(rectangleSources));
    // The reduction and the picture file need the whole picture, which the reduction's census keeps.
    const bool whole = options.Reduce || pictureFile;
    ColourCensus analysis = DecodeAndCount(input.Bytes(), tables.Colours, tables.Palette,
                                           whole ? CensusEnd::Reduce : CensusEnd::WholePicture, &picture);
    input.Release();  // the file's bytes are not needed past the decoder
    if (auto* census = std::get_if<CensusResult>(&analysis);
        census != nullptr && census->Reduction && !options.Reduce) {
        analysis = PictureError{PictureErrorKind::TooManyColours, std::nullopt,
                                static_cast<std::int32_t>(census->Reduction->ColoursBefore)};
    }
    if (const auto* problem = std::get_if<PictureError>(&analysis)) {
        return Fail(err, PictureFailure(pictureName, *problem));
    }
    const CensusResult& census = std::get<CensusResult>(analysis);
    picture.GiveSymbols(census.Colours);
    if (const auto& reduced = census.Reduction) {
        err << ProgramName << ": reduced " << reduced->ColoursBefore << " colours to " << reduced->ColoursAfter
            << " calculator colours, mean distance " << MeanDistanceText(*reduced) << "\n";
    }

    if (auto failure = FillFoundSprites(rectangleSources, picture, tables.Colours.ColourList, options, err)) {
        return Fail(err, *failure);
    }
    auto found = Rectangles(rectangleSources, picture, options.Unique);
    if (auto* failure = std::get_if<Failure>(&found)) {
        return Fail(err, *failure);
    }
    const std::vector<SavedRectangle>& rectangles = std::get<std::vector<SavedRectangle>>(found);
    ExportState paletteExport{PaletteLineText(tables.Palette.PaletteIndexList)};
    AppendPaletteProgramLine(paletteExport);  // as one press of the palette export after the load
    const std::string spriteExport =
        options.Sprites ? SpriteExportText(rectangles, tables.Colours, picture) : std::string();

    if (programFile) {
        // The program's text is the palette export followed by the sprite export, written straight after it when
        // standard output does not need the sprite export on its own.
        std::string programText = paletteExport.PaletteText;
        if (options.Sprites) {
            programText += spriteExport;
        } else {
            AppendSpriteExportText(programText, rectangles, tables.Colours, picture);
        }
        if (auto failure = WriteProgramFile(options, *programFile, std::move(programText))) {
            return Fail(err, *failure);
        }
    }
    if (pictureFile) {
        if (auto problem = WriteWholeFile(*pictureFile, PictureFileBytes(*census.ThePicture))) {
            return Fail(err, {ExportCannotWrite, Shown(options.PictureFile) + ": cannot be written: " + *problem});
        }
    }

    if (options.Palette) {
        out << paletteExport.PaletteText;
    }
    if (options.Sprites) {
        out << spriteExport;
    }
    if (options.List) {
        out << RectangleListText(pictureName, rectangles);
    }
    if (!options.Palette && !options.Sprites && !programFile && !options.List) {
        out << PaletteLineText(tables.Palette.PaletteIndexList);
    }
    return Finish(out, err);
}

}  // namespace

int RunExport(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err) {
    Options options;
    try {
        if (auto answered = ParseOptions(argc, argv, options, out, err)) {
            return *answered;
        }
        return Run(options, in, out, err);
    } catch (const std::bad_alloc&) {
        // Whatever ran short (the tables, the picture's bytes, the texts), the picture was more than this memory
        // could take.
        const std::string name = options.Picture.empty() ? "the picture" : Shown(options.Picture);
        return Fail(err, {ExportUnreadable, name + ": " + TooLargeForMemoryText});
    }
}

}  // namespace clipmill
