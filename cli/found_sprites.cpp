#include "cli/found_sprites.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "selection/selection_state.h"

namespace clipmill {

namespace {

constexpr std::size_t PlaceCount = 256;

// The census place of the background: the named colour's, or the border's most common colour's. Place 0 is no
// colour of the picture, so a named colour the picture lacks makes every pixel part of a region.
std::uint8_t BackgroundPlace(const SymbolGrid& picture, const std::vector<ColourValue>& colours,
                             std::optional<ColourValue> background) {
    const auto placeOf = [&colours](ColourValue colour) {
        for (std::size_t i = 0; i < colours.size() && i + 1 < PlaceCount; ++i) {
            if (colours[i] == colour) {
                return static_cast<std::uint8_t>(i + 1);
            }
        }
        return std::uint8_t{0};
    };
    if (background) {
        return placeOf(*background);
    }
    std::array<std::int64_t, PlaceCount> counts{};
    ForEachBorderPixel(picture.Width(), picture.Height(),
                       [&](std::int32_t x, std::int32_t y) { ++counts[picture.Places(y)[x]]; });
    std::vector<std::pair<ColourValue, std::int64_t>> byColour;
    for (std::size_t place = 1; place <= colours.size() && place < PlaceCount; ++place) {
        byColour.emplace_back(colours[place - 1], counts[place]);
    }
    return placeOf(MostCommonColour(byColour));
}

bool CanBeSaved(const PixelRect& r) {
    return r.Width <= MaxSelSize && r.Height <= MaxSelSize && r.X <= MaxSelX && r.Y <= MaxSelY;
}

}  // namespace

FoundSprites FindSprites(const SymbolGrid& picture, const std::vector<ColourValue>& colours,
                         std::optional<ColourValue> background) {
    const std::uint8_t backgroundPlace = BackgroundPlace(picture, colours, background);
    RegionFinder finder(picture.Width());
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        finder.AddRow(picture.Places(y), backgroundPlace);
    }
    FoundSprites found;
    // The regions left out stay where they are, as a sheet of noise may hold millions.
    found.LeftOut = MergeOverlapping(finder.Finish());
    for (const PixelRect& region : found.LeftOut) {
        if (CanBeSaved(region)) {
            found.Kept.push_back({region.X, region.Y, region.Width, region.Height});
        }
    }
    std::erase_if(found.LeftOut, CanBeSaved);
    return found;
}

std::string LeftOutReason(const PixelRect& region) {
    std::string reason;
    const auto add = [&reason](const std::string& part) { reason += (reason.empty() ? "" : ", ") + part; };
    if (region.Width > MaxSelSize) {
        add("wider than " + std::to_string(MaxSelSize));
    }
    if (region.Height > MaxSelSize) {
        add("higher than " + std::to_string(MaxSelSize));
    }
    if (region.X > MaxSelX) {
        add("X past " + std::to_string(MaxSelX));
    }
    if (region.Y > MaxSelY) {
        add("Y past " + std::to_string(MaxSelY));
    }
    return reason;
}

std::vector<SavedRectangle> WithoutRepeats(const std::vector<SavedRectangle>& rectangles,
                                           const PictureSymbols& picture) {
    std::unordered_set<std::string> seen;
    std::vector<SavedRectangle> kept;
    std::string key;
    for (const SavedRectangle& r : rectangles) {
        key.assign(std::to_string(r.Width) + "x" + std::to_string(r.Height) + ":");
        const std::size_t start = key.size();
        key.resize(start + static_cast<std::size_t>(r.Width) * static_cast<std::size_t>(r.Height), '0');
        // Pixels past the picture and pixels without a symbol both write "0", so they compare as the text does.
        const std::int32_t begin = std::clamp(r.X, 0, picture.Width());
        const std::int32_t end =
            static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{r.X} + r.Width, begin, picture.Width()));
        for (std::int32_t y = r.Y; y < r.Y + r.Height && y < picture.Height(); ++y) {
            if (y < 0 || begin == end) {
                continue;
            }
            char* out = key.data() + start + static_cast<std::size_t>(y - r.Y) * static_cast<std::size_t>(r.Width) +
                        static_cast<std::size_t>(begin - r.X);
            picture.ReadRow(y, begin, end, out);
            for (char* c = out; c != out + (end - begin); ++c) {
                *c = *c == 0 ? '0' : *c;
            }
        }
        if (seen.insert(key).second) {
            kept.push_back(r);
        }
    }
    return kept;
}

std::optional<ColourValue> ParseHexColour(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') {
        return std::nullopt;
    }
    std::uint32_t rgb = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data() + 1, end, rgb, 16);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return MakeColour(static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 255), static_cast<int>(rgb & 255));
}

}  // namespace clipmill
