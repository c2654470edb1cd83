// Prints the decoders' verdict on every file of the shared suites' manifest, one line each: the path, then either
// "refused <error>" or the picture's sides and a hash of its pixels. Built for this machine and for WebAssembly, the
// two outputs must agree (tests/decode/web_conformance.py). Each file is decoded as the program reads it, from the
// file as the decoder goes, and from its bytes read whole; a line says so where the two differ.
//
// Usage: decode_verdicts TESTDATA_DIR

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <variant>

#include "platform/decode/decode.h"

namespace {

using namespace clipmill;

std::string Verdict(const DecodeResult& result) {
    if (const auto* error = std::get_if<DecodeError>(&result)) {
        return "refused " + std::string(DecodeErrorName(*error));
    }
    const Picture& picture = std::get<Picture>(result);
    // FNV-1a over the pixels' bytes, low byte first, so that both builds hash the same values alike.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const ColourValue pixel : picture.Pixels) {
        for (int shift = 0; shift < 32; shift += 8) {
            hash = (hash ^ ((pixel >> shift) & 0xFFU)) * 0x100000001b3ULL;
        }
    }
    char text[64];
    (void)std::snprintf(text, sizeof text, "%dx%d %016llx", picture.Width, picture.Height,
                        static_cast<unsigned long long>(hash));
    return text;
}

std::string VerdictOf(const std::string& path) {
    auto opened = PictureBytes::OpenFile(path);
    const std::string asItGoes = std::holds_alternative<DecodeError>(opened)
                                     ? Verdict(std::get<DecodeError>(opened))
                                     : Verdict(DecodePicture(*std::get<std::unique_ptr<PictureBytes>>(opened)));
    auto bytes = ReadPictureFile(path);
    const std::string whole = std::holds_alternative<DecodeError>(bytes)
                                  ? Verdict(std::get<DecodeError>(bytes))
                                  : Verdict(DecodePicture(std::get<FileBytes>(bytes)));
    return asItGoes == whole ? asItGoes : asItGoes + " (read whole: " + whole + ")";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        (void)std::fputs("usage: decode_verdicts TESTDATA_DIR\n", stderr);
        return 2;
    }
    const std::string root = argv[1];
    std::ifstream manifest(root + "/manifest.tsv");
    std::string line;
    if (!std::getline(manifest, line)) {  // column names
        (void)std::fprintf(stderr, "decode_verdicts: no manifest in %s\n", root.c_str());
        return 1;
    }
    while (std::getline(manifest, line)) {
        const std::string path = line.substr(0, line.find('\t'));
        if (path.empty()) {
            continue;
        }
        std::printf("%s\t%s\n", path.c_str(), VerdictOf(root + "/" + path).c_str());
    }
    return 0;
}
