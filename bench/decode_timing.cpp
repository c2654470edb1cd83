// Times the decode of each picture given as the program reads it (the file read as the decoder goes), RUNS times,
// and prints the fastest and the median in milliseconds. Built for this machine and for WebAssembly under Node, so
// that bench/web_page.sh can set the browser build's decoders beside the desktop's.
//
// Usage: decode_timing RUNS FILE...   (one line per file: path, sides or refusal, fastest ms, median ms)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/decode/decode.h"

namespace {

clipmill::DecodeResult DecodeAsTheProgramReads(const char* path) {
    auto opened = clipmill::PictureBytes::OpenFile(path);
    if (const auto* error = std::get_if<clipmill::DecodeError>(&opened)) {
        return *error;
    }
    return clipmill::DecodePicture(*std::get<std::unique_ptr<clipmill::PictureBytes>>(opened));
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 2 ? std::atoi(argv[1]) : 0;
    if (runs < 1) {
        (void)std::fputs("usage: decode_timing RUNS FILE...\n", stderr);
        return 2;
    }
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        std::vector<double> times;
        std::string outcome;
        for (int run = 0; run < runs; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const clipmill::DecodeResult result = DecodeAsTheProgramReads(argv[i]);
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            if (const auto* picture = std::get_if<clipmill::Picture>(&result)) {
                outcome = std::to_string(picture->Width) + "x" + std::to_string(picture->Height);
            } else {
                outcome = "refused " + std::string(clipmill::DecodeErrorName(std::get<clipmill::DecodeError>(result)));
                status = 1;
            }
        }
        std::sort(times.begin(), times.end());
        std::printf("%s\t%s\t%.1f\t%.1f\n", argv[i], outcome.c_str(), times.front(), times[times.size() / 2]);
    }
    return status;
}
