// libFuzzer entry point for the paths a user's picture takes: its file read as the decoders go, in small pieces,
// the colour census on the rows as they come, and an observer behind the census. The first byte chooses how; the
// rest is the file.
//   bits 0-1  the observer: none (the window program), one that counts the rows it sees, one that stops the decode
//             after a few calls, or one that counts without needing the picture (clipmill-export: PNG and JPEG then
//             decode into two rows)
//   bit 2     the census stops at the 37th colour (the window program) or counts to the end (clipmill-export)
//   bit 3     whether the stopping observer needs the picture; with any other observer, a picture past the limit
//             is reduced to the calculator's palette instead (the reduction offered by the window program and
//             clipmill-export --reduce)
//   bits 4-5  the file's pieces: 8, 64, 512 or 4096 bytes
//   bits 6-7  the calls the stopping observer answers before it says stop: 1 to 4
// The seeds are the suites' files behind such a byte (make_seeds.py).

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "picture/calculator_palette.h"
#include "picture/census.h"
#include "picture/colour_tables.h"
#include "platform/decode/decode.h"

namespace {

using namespace clipmill;

[[noreturn]] void Fail() { __builtin_trap(); }

// Checks what RowObserver promises of the rows: whole rows of one width, pixels with nothing above the colour, and
// no call after a false answer.
class Rows final : public RowObserver {
public:
    Rows(bool needsPicture, int callsBeforeStop) : NeedsPicture_(needsPicture), CallsBeforeStop_(callsBeforeStop) {}

    bool SeeRows(const ColourValue* rows, std::int32_t width, std::int32_t count) override {
        if (Stopped || width <= 0 || count <= 0 || (Width_ != 0 && width != Width_)) {
            Fail();
        }
        Width_ = width;
        ColourValue mixed = 0;
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(width) * count; ++i) {
            mixed |= rows[i];
        }
        if ((mixed & ~ColourMask) != 0) {
            Fail();
        }
        Stopped = ++Calls_ == CallsBeforeStop_;
        return !Stopped;
    }
    [[nodiscard]] bool NeedsPicture() const override { return NeedsPicture_; }

    bool Stopped = false;

private:
    bool NeedsPicture_;
    int CallsBeforeStop_;  // -1: never stops
    int Calls_ = 0;
    std::int32_t Width_ = 0;
};

// One file for every input, rewritten each time, opened by its name as a user's file is.
int Memfd() {
    static const int fd = memfd_create("fuzz_file_census", MFD_CLOEXEC);
    return fd;
}

bool WriteFile(const std::uint8_t* data, std::size_t size) {
    if (Memfd() < 0 || ftruncate(Memfd(), 0) != 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = pwrite(Memfd(), data + done, size - done, static_cast<off_t>(done));
        if (written <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// New tables cost a 16 MiB and a 2 MiB block, most of a run under the sanitizers; instead, what one census wrote is
// undone (every colour it saw is listed), so that every input meets the tables of a first load.
ColourTables& FreshColours() {
    static ColourTables tables = [] {
        ColourTables fresh;
        FillSymbolAlphabet(fresh);
        return fresh;
    }();
    for (const ColourValue colour : tables.ColourList) {
        tables.ForgetSeen(colour);
        tables.SymbolTable[colour] = 0;
    }
    tables.ColourList.clear();
    tables.ColourCount = 0;
    return tables;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const unsigned how = data[0];
    if (!WriteFile(data + 1, size - 1)) {
        Fail();
    }
    const unsigned observer = how & 3U;
    const bool reduce = observer != 2 && (how & 8U) != 0;
    const CensusEnd end = reduce ? CensusEnd::Reduce : (how & 4U) != 0 ? CensusEnd::AtLimit : CensusEnd::WholePicture;
    const std::size_t pieceBytes = std::size_t{8} << (3 * ((how >> 4) & 3U));
    const int callsBeforeStop = static_cast<int>(how >> 6) + 1;

    auto opened = PictureBytes::OpenFile("/proc/self/fd/" + std::to_string(Memfd()), pieceBytes);
    if (std::holds_alternative<DecodeError>(opened)) {
        return 0;  // an empty file
    }
    PictureBytes& bytes = *std::get<std::unique_ptr<PictureBytes>>(opened);
    ColourTables& colours = FreshColours();
    PaletteTables palette;
    FillCalculatorPalette(palette);

    std::unique_ptr<Rows> rows;
    if (observer == 1) {
        rows = std::make_unique<Rows>(true, -1);
    } else if (observer == 2) {
        rows = std::make_unique<Rows>((how & 8U) != 0, callsBeforeStop);
    } else if (observer == 3) {
        rows = std::make_unique<Rows>(false, -1);
    }
    const ColourCensus census = DecodeAndCount(&bytes, colours, palette, end, rows.get());

    if (const auto* counted = std::get_if<CensusResult>(&census)) {
        // A census of at most ColourLimit colours, one place each, after a decode nobody stopped.
        if ((rows && rows->Stopped) || colours.ColourCount > ColourLimit ||
            counted->Colours.size() != static_cast<std::size_t>(colours.ColourCount) ||
            colours.ColourList.size() != counted->Colours.size()) {
            Fail();
        }
        // The picture, kept only when nobody took the rows instead, holds what its sides say.
        const Picture* picture = counted->ThePicture.get();
        if ((picture == nullptr) != (rows != nullptr && !reduce)) {
            Fail();
        }
        if (picture != nullptr) {
            ColourValue mixed = 0;
            for (const ColourValue pixel : picture->Pixels) {
                mixed |= pixel;
            }
            if (picture->Empty() || !picture->Consistent() || (mixed & ~ColourMask) != 0) {
                Fail();
            }
        }
        // A reduced picture holds palette colours only; the census above counted at most ColourLimit of them.
        if (counted->Reduction) {
            std::vector<ColourValue> entries(palette.CalculatorPalette.begin(),
                                             palette.CalculatorPalette.begin() + 256);
            std::sort(entries.begin(), entries.end());
            for (const ColourValue c : colours.ColourList) {
                if (!std::binary_search(entries.begin(), entries.end(), c)) {
                    Fail();
                }
            }
        }
    } else if (std::get<PictureError>(census).Kind != PictureErrorKind::TooManyColours && !colours.ColourList.empty()) {
        Fail();  // a refused picture leaves the tables as they were
    }
    return 0;
}
