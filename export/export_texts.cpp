#include "export/export_texts.h"

#include <algorithm>
#include <cstddef>

namespace clipmill {

namespace {

constexpr std::size_t PaletteLineNumbers = 42;
constexpr char PaletteLineStart[] = "{0,";
constexpr char PaletteProgramLine[] = "\r\nAsm(prgmPALETTE\r\n";
constexpr char SpriteProgramLine[] = "\r\nAsm(prgmSPRITE\r\n";
constexpr char EntryEnd[] = "\r\n";
constexpr char PixelsStart[] = ",1";
// What a pixel writes when there is no symbol to write, so that every entry keeps width x height pixels.
constexpr char NoSymbol = '0';
constexpr std::size_t EntryNumberDigits = 3;
// Quote, three digits, comma, two size characters, ",1", the SPRITE line and the empty line.
constexpr std::size_t EntryFrameLength = 29;

void AppendCode(std::string& text, std::int32_t code) {
    if (code != 0) {
        text.push_back(static_cast<char>(code));
    }
}

// The size character of a rectangle side; nothing for a side the alphabet has no entry for.
void AppendSizeCharacter(std::string& text, const ColourTables& colours, std::int32_t side) {
    if (side >= 0 && static_cast<std::size_t>(side) < colours.SymbolAlphabet.size()) {
        AppendCode(text, colours.SymbolAlphabet[static_cast<std::size_t>(side)]);
    }
}

void AppendEntryNumber(std::string& text, std::int32_t number) {
    const std::string digits = "000" + std::to_string(number);
    text.append(digits, digits.size() - EntryNumberDigits, EntryNumberDigits);
}

// A picture read through the symbol table, for the window program, which keeps its picture.
class TableSymbols final : public PictureSymbols {
public:
    // `picture` may be null: a picture of no pixels.
    TableSymbols(const ColourTables& colours, const Picture* picture) : Colours_(colours), Picture_(picture) {}
    [[nodiscard]] std::int32_t Width() const override { return Picture_ != nullptr ? Picture_->Width : 0; }
    [[nodiscard]] std::int32_t Height() const override { return Picture_ != nullptr ? Picture_->Height : 0; }
    void ReadRow(std::int32_t row, std::int32_t begin, std::int32_t end, char* out) const override {
        const std::uint8_t* symbols = Colours_.SymbolTable.data();
        const ColourValue* pixels =
            Picture_->Pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(Picture_->Width);
        for (std::int32_t column = begin; column < end; ++column) {
            *out++ = static_cast<char>(symbols[pixels[column] & ColourMask]);
        }
    }

private:
    const ColourTables& Colours_;
    const Picture* Picture_;
};

// Pixels outside the picture write NoSymbol; only the part of each row that lies inside the picture is read.
void AppendPixels(std::string& text, const PictureSymbols& symbols, std::int64_t x, std::int64_t y,
                  std::int64_t width, std::int64_t height) {
    const std::int64_t pictureWidth = symbols.Width();
    const std::int64_t pictureHeight = symbols.Height();
    const std::int64_t insideBegin = std::max<std::int64_t>(x, 0);
    const std::int64_t insideEnd = std::min<std::int64_t>(x + width, pictureWidth);
    for (std::int64_t row = y; row < y + height; ++row) {
        const std::size_t rowStart = text.size();
        text.append(static_cast<std::size_t>(width), NoSymbol);
        if (row < 0 || row >= pictureHeight || insideBegin >= insideEnd) {
            continue;
        }
        char* out = text.data() + rowStart + (insideBegin - x);
        symbols.ReadRow(static_cast<std::int32_t>(row), static_cast<std::int32_t>(insideBegin),
                        static_cast<std::int32_t>(insideEnd), out);
        std::replace(out, out + (insideEnd - insideBegin), char{0}, NoSymbol);
    }
}

}  // namespace

std::string PaletteLineText(const PaletteIndexTable& paletteIndexList) {
    std::string text = PaletteLineStart;
    for (std::size_t k = 0; k < PaletteLineNumbers; ++k) {
        if (k != 0) {
            text.push_back(',');
        }
        text += std::to_string(paletteIndexList[k]);
    }
    return text;
}

std::string SpriteExportText(std::span<const SavedRectangle> rectangles, const ColourTables& colours,
                             const Picture* picture) {
    std::string text;
    AppendSpriteExportText(text, rectangles, colours, picture);
    return text;
}

std::string SpriteExportText(std::span<const SavedRectangle> rectangles, const ColourTables& colours,
                             const PictureSymbols& symbols) {
    std::string text;
    AppendSpriteExportText(text, rectangles, colours, symbols);
    return text;
}

void AppendSpriteExportText(std::string& text, std::span<const SavedRectangle> rectangles, const ColourTables& colours,
                            const Picture* picture) {
    // A picture that breaks its invariant is not read at all.
    if (picture != nullptr && !picture->Consistent()) {
        picture = nullptr;
    }
    AppendSpriteExportText(text, rectangles, colours, TableSymbols(colours, picture));
}

void AppendSpriteExportText(std::string& text, std::span<const SavedRectangle> rectangles, const ColourTables& colours,
                            const PictureSymbols& symbols) {
    const std::size_t count = std::min<std::size_t>(rectangles.size(), SavedSpriteCapacity);

    std::size_t length = 0;
    for (const SavedRectangle& r : rectangles.first(count)) {
        if (r.Height > 0) {
            length += EntryFrameLength + static_cast<std::size_t>(std::max<std::int64_t>(r.Width, 0) * r.Height);
        }
    }
    text.reserve(text.size() + length);

    for (std::size_t i = 0; i < count; ++i) {
        const SavedRectangle& r = rectangles[i];
        if (r.Height <= 0) {
            continue;  // skipped entries keep the numbers of the later ones
        }
        text.push_back('"');
        AppendEntryNumber(text, static_cast<std::int32_t>(i));
        text.push_back(',');
        AppendSizeCharacter(text, colours, r.Width);
        AppendSizeCharacter(text, colours, r.Height);
        text += PixelsStart;
        if (r.Width > 0) {
            AppendPixels(text, symbols, r.X, r.Y, r.Width, r.Height);
        }
        text += SpriteProgramLine;
        text += EntryEnd;
    }
}

void AppendPaletteProgramLine(ExportState& exportState) { exportState.PaletteText += PaletteProgramLine; }

}  // namespace clipmill
