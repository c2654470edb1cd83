#include "picture/reduce.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace clipmill {

namespace {

constexpr int Entries = 256;
constexpr int Levels = 256;
constexpr int Channels = 3;
// Each round of swaps makes the total strictly smaller, so it ends; this bounds the rounds on any picture.
constexpr int MaxSwapRounds = 64;

// The palette's channels side by side, so that the 256 distances of a colour are computed as vectors.
struct PaletteChannels {
    std::array<ColourValue, Entries> Colour{};
    std::array<std::int16_t, Entries> Red{};
    std::array<std::int16_t, Entries> Green{};
    std::array<std::int16_t, Entries> Blue{};

    explicit PaletteChannels(const PaletteTables& palette) {
        for (std::size_t i = 0; i < Entries; ++i) {
            Colour[i] = static_cast<ColourValue>(palette.CalculatorPalette[i]);
            Red[i] = static_cast<std::int16_t>(clipmill::Red(Colour[i]));
            Green[i] = static_cast<std::int16_t>(clipmill::Green(Colour[i]));
            Blue[i] = static_cast<std::int16_t>(clipmill::Blue(Colour[i]));
        }
    }

    // NearestPaletteIndex's answer: the lowest index at the smallest distance (every colour lies within 99 of
    // an entry, far below that rule's starting bound). The distances first, then their minimum, in two loops
    // without a branch on the data, which the compiler turns into vector code; then the minimum's first place.
    [[nodiscard]] int Nearest(ColourValue c) const {
        const auto r = static_cast<std::int16_t>(clipmill::Red(c));
        const auto g = static_cast<std::int16_t>(clipmill::Green(c));
        const auto b = static_cast<std::int16_t>(clipmill::Blue(c));
        alignas(16) std::array<std::int16_t, Entries> d;
        for (std::size_t i = 0; i < Entries; ++i) {
            const auto dr = static_cast<std::int16_t>(r - Red[i]);
            const auto dg = static_cast<std::int16_t>(g - Green[i]);
            const auto db = static_cast<std::int16_t>(b - Blue[i]);
            d[i] = static_cast<std::int16_t>(std::max<std::int16_t>(dr, static_cast<std::int16_t>(-dr)) +
                                             std::max<std::int16_t>(dg, static_cast<std::int16_t>(-dg)) +
                                             std::max<std::int16_t>(db, static_cast<std::int16_t>(-db)));
        }
        std::int16_t best = d[0];
        for (std::size_t i = 1; i < Entries; ++i) {
            best = std::min(best, d[i]);
        }
        int i = 0;
        while (d[static_cast<std::size_t>(i)] != best) {
            ++i;
        }
        return i;
    }
};

// The palette index found for each colour met, so that each distinct colour is matched once however many pixels
// carry it: a bit and a byte per ColourValue, the census tables' own size, touched only where colours are met.
class ColourCache {
public:
    ColourCache() : Known_(ColourValueCount / 64), Index_(ColourValueCount) {}

    // The index for `c`, computed by `match` at its first meeting; `fresh` tells whether it was.
    template <typename Match>
    int Get(ColourValue c, const Match& match, bool& fresh) {
        std::uint64_t& word = Known_[c >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (c & 63);
        fresh = (word & bit) == 0;
        if (fresh) {
            word |= bit;
            Index_[c] = static_cast<std::uint8_t>(match(c));
        }
        return Index_[c];
    }

    // The index of a colour met before (by Get), and its replacement.
    [[nodiscard]] int Known(ColourValue c) const { return Index_[c]; }
    void Replace(ColourValue c, int index) { Index_[c] = static_cast<std::uint8_t>(index); }

private:
    ZeroedTable<std::uint64_t> Known_;
    ZeroedTable<std::uint8_t> Index_;
};

// Calls `run(colour, count)` for each run of equal pixels, in order, and stores what it returns over the run.
template <typename Run>
void ForEachRun(Picture& picture, const Run& run, bool write) {
    ColourValue* pixels = picture.Pixels.data();
    const std::size_t count = picture.Pixels.size();
    for (std::size_t i = 0; i < count;) {
        const ColourValue c = pixels[i] & ColourMask;
        std::size_t end = i + 1;
        while (end < count && (pixels[end] & ColourMask) == c) {
            ++end;
        }
        const ColourValue after = run(c, static_cast<std::uint64_t>(end - i));
        if (write) {
            std::fill(pixels + i, pixels + end, after);
        }
        i = end;
    }
}

// The snapped picture's pixels by the entry they snapped to, each channel's values counted apart: the distance
// is a sum over channels, so these counts give the exact total distance of a whole group to any entry.
class SnapHistogram {
public:
    SnapHistogram() : Counts_(static_cast<std::size_t>(Entries) * Channels * Levels) {}

    void Add(int entry, ColourValue c, std::uint64_t count) {
        auto n = static_cast<std::uint32_t>(count);  // at most MaxPicturePixels
        Channel(entry, 0)[Red(c)] += n;
        Channel(entry, 1)[Green(c)] += n;
        Channel(entry, 2)[Blue(c)] += n;
        Pixels_[static_cast<std::size_t>(entry)] += count;
    }
    [[nodiscard]] std::uint64_t Pixels(int entry) const { return Pixels_[static_cast<std::size_t>(entry)]; }

    // The total distance from the group's pixels to each entry of the palette.
    [[nodiscard]] std::array<std::uint64_t, Entries> CostToEach(int entry, const PaletteChannels& palette) const {
        std::array<std::array<std::uint64_t, Levels>, Channels> toLevel{};
        for (int ch = 0; ch < Channels; ++ch) {
            const std::uint32_t* counts = Channel(entry, ch);
            std::uint64_t allCount = 0;
            std::uint64_t allSum = 0;
            for (std::uint64_t v = 0; v < Levels; ++v) {
                allCount += counts[v];
                allSum += counts[v] * v;
            }
            // sum of count * |v - t| = t * below - sum(below) + sum(rest) - t * rest, "below" the values under t.
            std::uint64_t belowCount = 0;
            std::uint64_t belowSum = 0;
            for (std::uint64_t t = 0; t < Levels; ++t) {
                toLevel[static_cast<std::size_t>(ch)][t] =
                    t * belowCount - belowSum + (allSum - belowSum) - t * (allCount - belowCount);
                belowCount += counts[t];
                belowSum += counts[t] * t;
            }
        }
        std::array<std::uint64_t, Entries> cost{};
        for (std::size_t i = 0; i < Entries; ++i) {
            cost[i] = toLevel[0][static_cast<std::size_t>(palette.Red[i])] +
                      toLevel[1][static_cast<std::size_t>(palette.Green[i])] +
                      toLevel[2][static_cast<std::size_t>(palette.Blue[i])];
        }
        return cost;
    }

private:
    std::uint32_t* Channel(int entry, int ch) {
        return Counts_.data() + (static_cast<std::size_t>(entry) * Channels + static_cast<std::size_t>(ch)) * Levels;
    }
    [[nodiscard]] const std::uint32_t* Channel(int entry, int ch) const {
        return Counts_.data() + (static_cast<std::size_t>(entry) * Channels + static_cast<std::size_t>(ch)) * Levels;
    }
    std::vector<std::uint32_t> Counts_;
    std::array<std::uint64_t, Entries> Pixels_{};
};

using CostRow = std::array<std::uint64_t, Entries>;

// Each group's cost at its nearest and second-nearest chosen entry, and which place of the choice is nearest.
struct Nearness {
    std::vector<std::uint64_t> First;
    std::vector<std::uint64_t> Second;
    std::vector<std::size_t> FirstPlace;
};

Nearness Near(const std::vector<CostRow>& costs, const std::vector<int>& chosen) {
    constexpr std::uint64_t None = std::numeric_limits<std::uint64_t>::max();
    Nearness near{std::vector<std::uint64_t>(costs.size(), None), std::vector<std::uint64_t>(costs.size(), None),
                  std::vector<std::size_t>(costs.size(), 0)};
    for (std::size_t g = 0; g < costs.size(); ++g) {
        for (std::size_t place = 0; place < chosen.size(); ++place) {
            const std::uint64_t c = costs[g][static_cast<std::size_t>(chosen[place])];
            if (c < near.First[g]) {
                near.Second[g] = near.First[g];
                near.First[g] = c;
                near.FirstPlace[g] = place;
            } else if (c < near.Second[g]) {
                near.Second[g] = c;
            }
        }
    }
    return near;
}

// At most `limit` entries for groups whose cost to every entry is `costs`: entries added one at a time, each the
// one that lowers the total most, then single swaps of a chosen entry for another while one lowers the total
// (the lowest index wins every tie). Groups are whole here; each pixel then takes its own nearest chosen entry,
// which can only lower the total further.
std::vector<int> ChooseEntries(const std::vector<CostRow>& costs, int limit) {
    constexpr std::uint64_t None = std::numeric_limits<std::uint64_t>::max();
    std::vector<int> chosen;
    std::array<bool, Entries> taken{};
    std::vector<std::uint64_t> best(costs.size(), None);
    for (int k = 0; k < limit; ++k) {
        std::uint64_t bestTotal = None;
        int bestEntry = -1;
        for (int e = 0; e < Entries; ++e) {
            if (taken[static_cast<std::size_t>(e)]) {
                continue;
            }
            std::uint64_t total = 0;
            for (std::size_t g = 0; g < costs.size(); ++g) {
                total += std::min(best[g], costs[g][static_cast<std::size_t>(e)]);
            }
            if (total < bestTotal) {
                bestTotal = total;
                bestEntry = e;
            }
        }
        chosen.push_back(bestEntry);
        taken[static_cast<std::size_t>(bestEntry)] = true;
        for (std::size_t g = 0; g < costs.size(); ++g) {
            best[g] = std::min(best[g], costs[g][static_cast<std::size_t>(bestEntry)]);
        }
    }
    std::uint64_t total = 0;
    for (const std::uint64_t b : best) {
        total += b;
    }
    for (int round = 0; round < MaxSwapRounds; ++round) {
        const Nearness near = Near(costs, chosen);
        std::uint64_t bestTotal = total;
        std::size_t bestPlace = 0;
        int bestEntry = -1;
        for (std::size_t place = 0; place < chosen.size(); ++place) {
            for (int e = 0; e < Entries; ++e) {
                if (taken[static_cast<std::size_t>(e)]) {
                    continue;
                }
                std::uint64_t swapped = 0;
                for (std::size_t g = 0; g < costs.size() && swapped < bestTotal; ++g) {
                    const std::uint64_t kept = near.FirstPlace[g] == place ? near.Second[g] : near.First[g];
                    swapped += std::min(kept, costs[g][static_cast<std::size_t>(e)]);
                }
                if (swapped < bestTotal) {
                    bestTotal = swapped;
                    bestPlace = place;
                    bestEntry = e;
                }
            }
        }
        if (bestEntry < 0) {
            break;
        }
        taken[static_cast<std::size_t>(chosen[bestPlace])] = false;
        taken[static_cast<std::size_t>(bestEntry)] = true;
        chosen[bestPlace] = bestEntry;
        total = bestTotal;
    }
    std::sort(chosen.begin(), chosen.end());  // ascending, so that the nearest-entry search keeps the tie rule
    return chosen;
}

}  // namespace

std::string MeanDistanceText(const ReductionFigures& figures) {
    const std::int64_t hundredths =
        figures.Pixels > 0 ? (figures.TotalDistance * 200 + figures.Pixels) / (2 * figures.Pixels) : 0;
    const std::string fraction = std::to_string(hundredths % 100);
    return std::to_string(hundredths / 100) + "." + (fraction.size() < 2 ? "0" : "") + fraction;
}

ReductionFigures ReduceToPalette(Picture& picture, const PaletteTables& palette, int limit) {
    limit = std::clamp(limit, 1, Entries);
    const PaletteChannels channels(palette);
    ColourCache cache;
    SnapHistogram histogram;
    ReductionFigures figures;
    figures.Pixels = static_cast<std::int64_t>(picture.Pixels.size());

    const auto snap = [&channels](ColourValue c) { return channels.Nearest(c); };
    ForEachRun(
        picture,
        [&](ColourValue c, std::uint64_t count) {
            bool fresh = false;
            const int entry = cache.Get(c, snap, fresh);
            figures.ColoursBefore += fresh ? 1 : 0;
            histogram.Add(entry, c, count);
            return c;
        },
        false);

    std::vector<int> groups;
    std::uint64_t snapDistance = 0;  // each group's pixels to their own entry, from the counts
    for (int e = 0; e < Entries; ++e) {
        if (histogram.Pixels(e) > 0) {
            groups.push_back(e);
            snapDistance += histogram.CostToEach(e, channels)[static_cast<std::size_t>(e)];
        }
    }
    if (static_cast<int>(groups.size()) <= limit) {
        ForEachRun(
            picture,
            [&](ColourValue c, std::uint64_t /*count*/) {
                return channels.Colour[static_cast<std::size_t>(cache.Known(c))];
            },
            true);
        figures.ColoursAfter = static_cast<std::int64_t>(groups.size());
        figures.TotalDistance = static_cast<std::int64_t>(snapDistance);
        return figures;
    }

    std::vector<CostRow> costs;
    costs.reserve(groups.size());
    for (const int g : groups) {
        costs.push_back(histogram.CostToEach(g, channels));
    }
    const std::vector<int> chosen = ChooseEntries(costs, limit);
    const auto nearestChosen = [&channels, &chosen](ColourValue c) {
        int best = std::numeric_limits<int>::max();
        int result = chosen.front();
        for (const int e : chosen) {
            const int d = ColourDistance(c, channels.Colour[static_cast<std::size_t>(e)]);
            if (d < best) {
                best = d;
                result = e;
            }
        }
        return result;
    };
    // The cache keeps each colour's snapped entry from the snap. A colour whose entry was chosen keeps it: an entry
    // nearest among all is nearest among the chosen, and the lowest index at that distance among all is the lowest
    // among the chosen. Any other colour gets its nearest chosen entry, written over its snapped one, which then
    // reads as chosen the next time the colour comes.
    std::array<bool, Entries> isChosen{};
    for (const int e : chosen) {
        isChosen[static_cast<std::size_t>(e)] = true;
    }
    std::array<bool, Entries> used{};
    std::uint64_t total = 0;
    ForEachRun(
        picture,
        [&](ColourValue c, std::uint64_t count) {
            auto entry = static_cast<std::size_t>(cache.Known(c));
            if (!isChosen[entry]) {
                entry = static_cast<std::size_t>(nearestChosen(c));
                cache.Replace(c, static_cast<int>(entry));
            }
            used[entry] = true;
            total += count * static_cast<std::uint64_t>(ColourDistance(c, channels.Colour[entry]));
            return channels.Colour[entry];
        },
        true);
    figures.ColoursAfter = std::count(used.begin(), used.end(), true);
    figures.TotalDistance = static_cast<std::int64_t>(total);
    return figures;
}

}  // namespace clipmill
