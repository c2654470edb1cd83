#include "selection/rectangle_list.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace clipmill {

namespace {

struct Field {
    const char* Name;
    std::int32_t Min;
    std::int32_t Max;
};

constexpr Field XField{"X", 0, MaxSelX};
constexpr Field YField{"Y", 0, MaxSelY};
constexpr Field WidthField{"width", MinSelSize, MaxSelSize};
constexpr Field HeightField{"height", MinSelSize, MaxSelSize};

std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A whole decimal field within the field's limits; a sign is read so that "-1" is told to be out of range.
Parsed<std::int32_t> ParseField(std::string_view text, const Field& field) {
    text = Trimmed(text);
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || stop != end || (error != std::errc() && error != std::errc::result_out_of_range)) {
        return std::string(field.Name) + " \"" + EchoedText(text) + "\" is not a whole number";
    }
    if (error == std::errc::result_out_of_range || value < field.Min || value > field.Max) {
        return std::string(field.Name) + " " + EchoedText(text) + " is outside " + std::to_string(field.Min) + " to " +
               std::to_string(field.Max);
    }
    return static_cast<std::int32_t>(value);
}

// Splits `text` at each of `separators` in turn and reads the pieces as `fields`.
template <std::size_t N>
Parsed<std::array<std::int32_t, N>> ParseFields(std::string_view text, const std::array<char, N - 1>& separators,
                                                const std::array<Field, N>& fields) {
    std::array<std::int32_t, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
        std::string_view piece = text;
        if (i + 1 < N) {
            const std::size_t at = text.find(separators[i]);
            if (at == std::string_view::npos) {
                return "expected " + std::to_string(N) + " numbers";
            }
            piece = text.substr(0, at);
            text.remove_prefix(at + 1);
        }
        auto value = ParseField(piece, fields[i]);
        if (auto* problem = std::get_if<std::string>(&value)) {
            return std::move(*problem);
        }
        values[i] = std::get<std::int32_t>(value);
    }
    return values;
}

}  // namespace

Parsed<SavedRectangle> ParseRectangle(std::string_view text) {
    auto fields = ParseFields<4>(text, {',', ',', ','}, {XField, YField, WidthField, HeightField});
    if (auto* problem = std::get_if<std::string>(&fields)) {
        return "rectangle \"" + EchoedText(Trimmed(text)) + "\": " + *problem + " (X,Y,W,H)";
    }
    const auto& v = std::get<0>(fields);
    return SavedRectangle{v[0], v[1], v[2], v[3]};
}

Parsed<TileGrid> ParseTileGrid(std::string_view text) {
    const bool withOrigin = text.find('+') != std::string_view::npos;
    TileGrid grid;
    std::string problem;
    if (withOrigin) {
        auto fields = ParseFields<4>(text, {'x', '+', '+'}, {WidthField, HeightField, XField, YField});
        if (auto* p = std::get_if<std::string>(&fields)) {
            problem = *p;
        } else {
            const auto& v = std::get<0>(fields);
            grid = TileGrid{v[0], v[1], v[2], v[3]};
        }
    } else {
        auto fields = ParseFields<2>(text, {'x'}, {WidthField, HeightField});
        if (auto* p = std::get_if<std::string>(&fields)) {
            problem = *p;
        } else {
            const auto& v = std::get<0>(fields);
            grid = TileGrid{v[0], v[1], 0, 0};
        }
    }
    if (!problem.empty()) {
        return "grid \"" + EchoedText(text) + "\": " + problem + " (WxH or WxH+X+Y)";
    }
    return grid;
}

Parsed<std::optional<SavedRectangle>> ParseRectangleLine(std::string_view line) {
    line = Trimmed(line.substr(0, line.find('#')));
    if (line.empty()) {
        return std::nullopt;
    }
    auto rectangle = ParseRectangle(line);
    if (auto* problem = std::get_if<std::string>(&rectangle)) {
        return std::move(*problem);
    }
    return std::get<SavedRectangle>(rectangle);
}

Parsed<std::vector<SavedRectangle>> ParseRectangleList(std::string_view text) {
    std::vector<SavedRectangle> rectangles;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        auto rectangle = ParseRectangleLine(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (auto* problem = std::get_if<std::string>(&rectangle)) {
            return "line " + std::to_string(lineNumber) + ": " + *problem;
        }
        if (const auto& saved = std::get<std::optional<SavedRectangle>>(rectangle)) {
            rectangles.push_back(*saved);
        }
    }
    return rectangles;
}

std::string EchoedText(std::string_view text) {
    std::size_t at = 0;
    for (std::size_t characters = 0; at < text.size() && characters < EchoedCharacters; ++characters) {
        ++at;
        // Continuation bytes belong to the character before them.
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
            ++at;
        }
    }
    return at < text.size() ? std::string(text.substr(0, at)) + "..." : std::string(text);
}

std::int64_t TileCount(const TileGrid& grid, std::int32_t pictureWidth, std::int32_t pictureHeight) {
    if (grid.TileWidth <= 0 || grid.TileHeight <= 0) {
        return 0;
    }
    const std::int64_t columns = std::max<std::int64_t>(0, (std::int64_t{pictureWidth} - grid.X) / grid.TileWidth);
    const std::int64_t rows = std::max<std::int64_t>(0, (std::int64_t{pictureHeight} - grid.Y) / grid.TileHeight);
    return columns * rows;
}

std::vector<SavedRectangle> Tiles(const TileGrid& grid, std::int32_t pictureWidth, std::int32_t pictureHeight) {
    std::vector<SavedRectangle> tiles;
    if (TileCount(grid, pictureWidth, pictureHeight) == 0) {
        return tiles;
    }
    for (std::int64_t y = grid.Y; y + grid.TileHeight <= pictureHeight; y += grid.TileHeight) {
        for (std::int64_t x = grid.X; x + grid.TileWidth <= pictureWidth; x += grid.TileWidth) {
            tiles.push_back(
                {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), grid.TileWidth, grid.TileHeight});
        }
    }
    return tiles;
}

std::vector<SavedRectangle> SavedRectangles(const SelectionState& selection) {
    const auto count = static_cast<std::size_t>(std::clamp<std::int32_t>(selection.SavedCount, 0, SavedSpriteCapacity));
    const SavedSpriteTable& saved = selection.Saved;
    std::vector<SavedRectangle> rectangles(count);
    for (std::size_t i = 0; i < count; ++i) {
        rectangles[i] = {saved.X[i], saved.Y[i], saved.Width[i], saved.Height[i]};
    }
    return rectangles;
}

}  // namespace clipmill
