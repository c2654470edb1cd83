// Times the reduction of each picture given, RUNS times, beside the decode and census that load it whole, and
// prints the fastest and the median in milliseconds with the reduction's figures and a hash of the reduced pixels,
// which must be the same on every build. Built for this machine and for WebAssembly under Node, so that
// bench/reduction.sh can set the browser build's reduction beside the desktop's.
//
// Usage: reduce_timing RUNS FILE...   (one line per file: path, sides, colours before and after, mean distance,
//        pixel hash, then fastest and median ms of: decode, decode and census counted to the end, reduction)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "picture/census.h"
#include "picture/reduce.h"
#include "platform/decode/decode.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

clipmill::DecodeResult DecodeAsTheProgramReads(const char* path) {
    auto opened = clipmill::PictureBytes::OpenFile(path);
    if (const auto* error = std::get_if<clipmill::DecodeError>(&opened)) {
        return *error;
    }
    return clipmill::DecodePicture(*std::get<std::unique_ptr<clipmill::PictureBytes>>(opened));
}

struct Times {
    std::vector<double> Runs;
    void Add(double ms) { Runs.push_back(ms); }
    [[nodiscard]] std::string Text() {
        std::sort(Runs.begin(), Runs.end());
        char text[64];
        (void)std::snprintf(text, sizeof text, "%.1f\t%.1f", Runs.front(), Runs[Runs.size() / 2]);
        return text;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 2 ? std::atoi(argv[1]) : 0;
    if (runs < 1) {
        (void)std::fputs("usage: reduce_timing RUNS FILE...\n", stderr);
        return 2;
    }
    clipmill::PaletteTables palette;
    clipmill::FillCalculatorPalette(palette);
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        Times decode;
        Times load;
        Times reduce;
        clipmill::ReductionFigures figures;
        std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a over the reduced pixels
        std::string sides;
        for (int run = 0; run < runs && status == 0; ++run) {
            auto start = Clock::now();
            clipmill::DecodeResult decoded = DecodeAsTheProgramReads(argv[i]);
            decode.Add(Since(start));
            auto* picture = std::get_if<clipmill::Picture>(&decoded);
            if (picture == nullptr) {
                (void)std::fprintf(stderr, "%s: refused\n", argv[i]);
                status = 1;
                break;
            }
            sides = std::to_string(picture->Width) + "x" + std::to_string(picture->Height);
            {
                clipmill::ColourTables colours;
                start = Clock::now();
                auto opened = clipmill::PictureBytes::OpenFile(argv[i]);
                (void)clipmill::DecodeAndCount(std::get<std::unique_ptr<clipmill::PictureBytes>>(opened).get(), colours,
                                               palette, clipmill::CensusEnd::WholePicture);
                load.Add(Since(start));
            }
            start = Clock::now();
            figures = clipmill::ReduceToPalette(*picture, palette);
            reduce.Add(Since(start));
            if (run == 0) {
                for (const clipmill::ColourValue c : picture->Pixels) {
                    hash = (hash ^ c) * 1099511628211ULL;
                }
            }
        }
        if (status != 0) {
            continue;
        }
        std::printf("%s\t%s\t%lld\t%lld\t%s\t%016llx\t%s\t%s\t%s\n", argv[i], sides.c_str(),
                    static_cast<long long>(figures.ColoursBefore), static_cast<long long>(figures.ColoursAfter),
                    clipmill::MeanDistanceText(figures).c_str(), static_cast<unsigned long long>(hash),
                    decode.Text().c_str(), load.Text().c_str(), reduce.Text().c_str());
    }
    return status;
}
