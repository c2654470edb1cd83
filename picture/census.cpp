#include "picture/census.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace clipmill {

namespace {

PictureError DecodeFailure(DecodeError reason) {
    if (reason == DecodeError::Cancelled) {
        return PictureError{PictureErrorKind::Cancelled, reason, 0};
    }
    const bool tooLarge = reason == DecodeError::TooLarge || reason == DecodeError::OutOfMemory;
    return PictureError{tooLarge ? PictureErrorKind::TooLarge : PictureErrorKind::Undecodable, reason, 0};
}

// Places past the alphabet get no symbol and places past the index list are not matched: only repeated
// loads make the list that long, and nothing downstream reads those places.
std::vector<CensusColour> AssignSymbolsAndIndexes(ColourTables& colours, PaletteTables& palette) {
    std::vector<CensusColour> places;
    places.reserve(colours.ColourList.size());
    for (std::size_t place = 1; place <= colours.ColourList.size(); ++place) {
        const ColourValue c = colours.ColourList[place - 1];
        const std::int32_t symbol = place < SymbolAlphabetSize ? colours.SymbolAlphabet[place] : 0;
        colours.SymbolTable[c] = static_cast<std::uint8_t>(symbol);
        std::int32_t index = -1;
        if (place - 1 < PaletteIndexListSize) {
            index = NearestPaletteIndex(palette, c);
            palette.PaletteIndexList[place - 1] = index;
        }
        places.push_back(CensusColour{c, symbol, index});
    }
    return places;
}

// Counts one pixel; true once ColourCount has passed `stopAbove`. Forced inline: the WebAssembly build's compiler
// otherwise keeps it as a function called for every pixel that is not part of a run.
[[gnu::always_inline]] inline bool CountPixel(ColourValue pixel, ColourTables& colours, std::int32_t stopAbove) {
    const ColourValue c = pixel & ColourMask;
    if (colours.Seen(c)) {
        return false;
    }
    // Listed before marked: a list that cannot grow leaves the colour unseen as well as unlisted.
    colours.ColourList.push_back(c);
    colours.MarkSeen(c);
    return ++colours.ColourCount > stopAbove;
}

#ifdef __SSE2__
// Whether the four pixels from `pixels` are all `colour`, as a mask of 16 bits.
inline int FourAre(const ColourValue* pixels, __m128i colour) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)), colour));
}

inline __m128i Repeated(ColourValue colour) { return _mm_set1_epi32(static_cast<int>(colour)); }
#endif

// Whether two rows hold the same pixels. memcmp compares a byte at a time in some C libraries (WebAssembly's among
// them); comparing blocks of words, which compilers turn into vector compares, is as fast as the best of them.
bool SameRow(const ColourValue* a, const ColourValue* b, std::size_t count) {
    constexpr std::size_t Block = 16;
    std::size_t i = 0;
    for (; i + Block <= count; i += Block) {
        ColourValue differ = 0;
        for (std::size_t k = 0; k < Block; ++k) {
            differ |= a[i + k] ^ b[i + k];
        }
        if (differ != 0) {
            return false;
        }
    }
    for (; i < count; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// One bit test per pixel, except that runs of one colour cost less: a block of eight pixels that repeat the colour
// counted just before them costs two comparisons, and within other blocks each half of one colour costs a
// comparison and one bit test. The pictures this tool is for are flat areas and runs of a few pixels, where that
// holds for nearly every block; on noisy pictures the tests fail every time, so they are as well predicted as the
// bit test. Runs are not skipped pixel by pixel: on a noisy picture that test would mispredict at every pixel.
// Stops as soon as ColourCount passes `stopAbove`.
void CountColours(const ColourValue* pixels, std::size_t count, ColourTables& colours, std::int32_t stopAbove) {
    std::size_t i = 0;
#ifdef __SSE2__
    constexpr std::size_t Half = 4;
    constexpr int AllSame = 0xFFFF;
    ColourValue last = ~ColourValue{0};  // no pixel has every bit set
    for (; i + 2 * Half <= count; i += 2 * Half) {
        const ColourValue* block = pixels + i;
        const __m128i lastColour = Repeated(last);
        if ((FourAre(block, lastColour) & FourAre(block + Half, lastColour)) == AllSame) {
            continue;
        }
        for (const ColourValue* half = block; half < block + 2 * Half; half += Half) {
            if (FourAre(half, Repeated(half[0])) == AllSame) {
                if (CountPixel(half[0], colours, stopAbove)) {
                    return;
                }
                continue;
            }
            for (std::size_t k = 0; k < Half; ++k) {
                if (CountPixel(half[k], colours, stopAbove)) {
                    return;
                }
            }
        }
        last = block[2 * Half - 1];
    }
#endif
    for (; i < count; ++i) {
        if (CountPixel(pixels[i], colours, stopAbove)) {
            return;
        }
    }
}

// Counts each row while the decoder has just written it and it is still in cache, instead of a second pass
// over a picture that may be a gigabyte.
class RowCensus final : public RowObserver {
public:
    // `follower`, when given, sees the rows once they are counted, while the colours are within the limit.
    RowCensus(ColourTables& colours, CensusEnd end, RowObserver* follower)
        : Colours_(colours),
          StopAbove_(end == CensusEnd::AtLimit ? ColourLimit : std::numeric_limits<std::int32_t>::max()),
          Follower_(follower) {}

    [[nodiscard]] bool NeedsPicture() const override { return Follower_ == nullptr || Follower_->NeedsPicture(); }

    bool SeeRows(const ColourValue* rows, std::int32_t width, std::int32_t count) override {
        if (!CountRows(rows, width, count)) {
            return false;
        }
        // Past the limit the picture is refused, and places past it mean nothing to a follower.
        return Follower_ == nullptr || Colours_.ColourCount > ColourLimit || Follower_->SeeRows(rows, width, count);
    }

private:
    bool CountRows(const ColourValue* rows, std::int32_t width, std::int32_t count) {
        const auto length = static_cast<std::size_t>(width);
        for (std::int32_t r = 0; r < count; ++r) {
            const ColourValue* row = rows + static_cast<std::size_t>(r) * length;
            // A row that repeats the one before holds no colour the census has not met; flat areas and sprites
            // drawn over several rows repeat rows often, and a row that differs mostly differs early.
            const bool repeated = Previous_ != nullptr && SameRow(row, Previous_, length);
            Previous_ = row;
            if (repeated) {
                continue;
            }
            CountColours(row, length, Colours_, StopAbove_);
            if (Colours_.ColourCount > StopAbove_) {
                return false;
            }
        }
        return true;
    }

    ColourTables& Colours_;
    std::int32_t StopAbove_;
    RowObserver* Follower_;
    const ColourValue* Previous_ = nullptr;
};

// Takes this run's colours out of the tables again.
void ForgetNewColours(ColourTables& colours, std::size_t listedBefore) {
    for (std::size_t place = listedBefore; place < colours.ColourList.size(); ++place) {
        colours.ForgetSeen(colours.ColourList[place]);
    }
    colours.ColourList.resize(listedBefore);
    colours.ColourCount = 0;
}

}  // namespace

void TakeCensus(const Picture& picture, ColourTables& colours) {
    CountColours(picture.Pixels.data(), picture.Pixels.size(), colours, std::numeric_limits<std::int32_t>::max());
}

namespace {

// The census of a picture decoded whole, reduced first when it has too many colours new to the tables.
ColourCensus CountReduced(PictureBytes& bytes, ColourTables& colours, PaletteTables& palette, RowObserver* follower) {
    const std::size_t listedBefore = colours.ColourList.size();
    DecodeResult decoded = DecodePicture(bytes);
    if (const DecodeError* error = std::get_if<DecodeError>(&decoded)) {
        return DecodeFailure(*error);
    }
    auto& picture = std::get<Picture>(decoded);
    std::optional<ReductionFigures> reduction;
    try {
        // Stopped at the first colour too many: a photograph's list of colours would outgrow the tables.
        CountColours(picture.Pixels.data(), picture.Pixels.size(), colours, ColourLimit);
        if (colours.ColourCount > ColourLimit) {
            ForgetNewColours(colours, listedBefore);
            reduction = ReduceToPalette(picture, palette, ColourLimit);
            TakeCensus(picture, colours);
        }
    } catch (const std::bad_alloc&) {
        ForgetNewColours(colours, listedBefore);
        return DecodeFailure(DecodeError::OutOfMemory);
    }
    std::shared_ptr<const Picture> kept;
    try {
        kept = std::make_shared<const Picture>(std::move(picture));
    } catch (const std::bad_alloc&) {
        ForgetNewColours(colours, listedBefore);
        return DecodeFailure(DecodeError::OutOfMemory);
    }
    // The rows stay where they are until this returns, as a decode's would.
    if (follower != nullptr && !follower->SeeRows(kept->Pixels.data(), kept->Width, kept->Height)) {
        ForgetNewColours(colours, listedBefore);
        return DecodeFailure(DecodeError::Stopped);
    }
    std::vector<CensusColour> places = AssignSymbolsAndIndexes(colours, palette);
    std::sort(colours.ColourList.begin(), colours.ColourList.end());
    return CensusResult{std::move(kept), std::move(places), colours.ColourCount, reduction};
}

ColourCensus Count(PictureBytes& bytes, ColourTables& colours, PaletteTables& palette, CensusEnd end,
                   RowObserver* follower) {
    colours.ColourCount = 0;
    if (end == CensusEnd::Reduce) {
        return CountReduced(bytes, colours, palette, follower);
    }
    const std::size_t listedBefore = colours.ColourList.size();
    RowCensus census(colours, end, follower);
    // A list of colours that outgrows the memory left ends the decode as OutOfMemory too.
    DecodeResult decoded = DecodePicture(bytes, &census);
    const DecodeError* error = std::get_if<DecodeError>(&decoded);
    // Past the limit the answer is known once the decode has been stopped there or has run out of memory on the
    // way; a picture that fails to decode for any other reason is refused for that reason, as it would be had the
    // census waited for the whole picture.
    const bool answerKnown = error == nullptr || *error == DecodeError::Stopped || *error == DecodeError::OutOfMemory;
    if (answerKnown && colours.ColourCount > ColourLimit) {
        const std::int32_t counted = colours.ColourCount;
        ForgetNewColours(colours, listedBefore);
        colours.ColourCount = counted;
        return PictureError{PictureErrorKind::TooManyColours, std::nullopt, counted};
    }
    if (error != nullptr) {
        // Rows counted before the decode failed must not change the tables of a picture that did not load.
        ForgetNewColours(colours, listedBefore);
        return DecodeFailure(*error);
    }
    std::shared_ptr<const Picture> picture;
    if (follower == nullptr) {
        try {
            picture = std::make_shared<const Picture>(std::move(std::get<Picture>(decoded)));
        } catch (const std::bad_alloc&) {
            ForgetNewColours(colours, listedBefore);
            return DecodeFailure(DecodeError::OutOfMemory);
        }
    }
    std::vector<CensusColour> places = AssignSymbolsAndIndexes(colours, palette);
    std::sort(colours.ColourList.begin(), colours.ColourList.end());
    return CensusResult{std::move(picture), std::move(places), colours.ColourCount, std::nullopt};
}

}  // namespace

FreshTables::FreshTables() {
    FillSymbolAlphabet(Colours);
    FillCalculatorPalette(Palette);
}

ColourCensus DecodeAndCount(const PictureSource& source, ColourTables& colours, PaletteTables& palette, CensusEnd end,
                            RowObserver* rows) {
    colours.ColourCount = 0;
    std::optional<PictureBytes> inMemory;
    std::unique_ptr<PictureBytes> opened;
    PictureBytes* bytes = nullptr;
    if (const auto* memory = std::get_if<std::span<const std::uint8_t>>(&source)) {
        bytes = &inMemory.emplace(*memory);
    } else if (const auto* path = std::get_if<std::string>(&source)) {
        auto file = PictureBytes::OpenFile(*path);
        if (const DecodeError* error = std::get_if<DecodeError>(&file)) {
            return PictureError{PictureErrorKind::Unreadable, *error, 0};
        }
        opened = std::move(std::get<std::unique_ptr<PictureBytes>>(file));
        bytes = opened.get();
    } else {
        bytes = std::get<PictureBytes*>(source);
    }
    ColourCensus census = Count(*bytes, colours, palette, end, rows);
    if (std::holds_alternative<PictureError>(census) && bytes->ReadFailed()) {
        // The decoder saw the file end where it could not be read: the file is at fault, not the picture.
        return PictureError{PictureErrorKind::Unreadable, DecodeError::CannotRead, 0};
    }
    return census;
}

}  // namespace clipmill
