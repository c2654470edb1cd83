// Conformance over the shared decoder suites, driven by their manifest: every valid file decodes to the reference
// decoder's pixels, every bad file is refused or decoded cleanly (a sanitizer report ends the run). Each file is
// decoded as the program reads it, from the file as the decoder goes, in pieces small enough that a decoder that
// reads a byte it did not ensure meets memory AddressSanitizer has poisoned; the bytes read whole must give the same.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/decode/decode.h"
#include "tests/support/testdata.h"

namespace clipmill {
namespace {

const std::filesystem::path TestData = testdata::Folder();

struct ManifestRow {
    std::string Path;
    std::string Format;
    bool ImageMagickDecodes = false;
    std::string Note;
    std::string Label;  // the suite's verdict: good, bad, questionable, robustness, unsupported, not-bmp, reference
    std::string Suite;  // first folder of the path
};

std::vector<ManifestRow> LoadManifest() {
    std::vector<ManifestRow> rows;
    std::ifstream in(TestData / "manifest.tsv");
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream split(line);
        std::string cell;
        while (std::getline(split, cell, '\t')) {
            cells.push_back(cell);
        }
        if (cells.size() < 6) {
            continue;
        }
        ManifestRow row;
        row.Path = cells[0];
        row.Format = cells[1];
        row.ImageMagickDecodes = cells[4] == "yes";
        row.Note = cells[5];
        const std::string prefix = "suite:";
        if (row.Note.rfind(prefix, 0) == 0) {
            row.Label = row.Note.substr(prefix.size(), row.Note.find(';') - prefix.size());
        }
        row.Suite = row.Path.substr(0, row.Path.find('/'));
        rows.push_back(row);
    }
    return rows;
}

const std::vector<ManifestRow>& Manifest() {
    static const std::vector<ManifestRow> rows = LoadManifest();
    return rows;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Bits per sample from the manifest's header summary ("3 sample(s) x 8/8/8 bit"); 0 when not given.
std::vector<int> SampleBits(const std::string& note) {
    std::vector<int> bits;
    const std::size_t at = note.find("sample(s) x ");
    if (at == std::string::npos) {
        return bits;
    }
    std::stringstream in(note.substr(at + 12));
    int value = 0;
    while (in >> value) {
        bits.push_back(value);
        if (in.peek() != '/') {
            break;
        }
        in.get();
    }
    return bits;
}

// Valid files in variants the tool does not read; each may be refused, with the error given, for the reason given.
struct OutOfScope {
    DecodeError Expected;
    const char* Reason;
};

std::optional<OutOfScope> OutOfScopeFor(const ManifestRow& row) {
    if (Contains(row.Note, "colour-mapped") && Contains(row.Note, "16 bpp")) {
        return OutOfScope{DecodeError::UnsupportedVariant, "colour-mapped TGA with 16-bit indexes"};
    }
    if (row.Format == "PNM") {
        return OutOfScope{DecodeError::NotRecognised, "PNM renderings: not one of the five formats"};
    }
    if (Contains(row.Format, "TIFF")) {
        if (Contains(row.Note, "sample format float") || Contains(row.Note, "sample format int")) {
            return OutOfScope{DecodeError::UnsupportedVariant,
                              "floating-point or signed TIFF samples: libtiff's RGBA reader reads unsigned integers"};
        }
        const std::vector<int> bits = SampleBits(row.Note);
        const bool colour = Contains(row.Note, "TIFF RGB") || Contains(row.Note, "CMYK");
        for (int b : bits) {
            const bool readable = colour ? (b == 8 || b == 16) : (b == 1 || b == 2 || b == 4 || b == 8 || b == 16);
            if (!readable) {
                return OutOfScope{DecodeError::UnsupportedVariant,
                                  "TIFF sample depth libtiff's RGBA reader does not convert (RGB/CMYK: 8 or 16 bits; "
                                  "grey and palette: 1, 2, 4, 8 or 16 bits)"};
            }
        }
        if (Contains(row.Note, "CMYK") && !bits.empty() && bits[0] == 16) {
            return OutOfScope{DecodeError::UnsupportedVariant,
                              "16-bit CMYK TIFF: libtiff's RGBA reader reads 8-bit CMYK"};
        }
        if (Contains(row.Note, "ThunderScan")) {
            return OutOfScope{DecodeError::Corrupt, "ThunderScan data libtiff's decoder fails on (ImageMagick too)"};
        }
        if (Contains(row.Path, "testfax3_bug54_1dnoEOL")) {
            return OutOfScope{DecodeError::Corrupt,
                              "G3 fax without EOL codes that libtiff cannot decode (ImageMagick gets a blank page)"};
        }
        if (Contains(row.Path, "ycbcr_lzw_broken")) {
            return OutOfScope{DecodeError::Corrupt, "a strip libtiff reports as unreadable, as the name says"};
        }
        if (Contains(row.Note, "taller than 65535 rows")) {
            return OutOfScope{DecodeError::TooLarge, "over the tool's 16384-pixel side limit"};
        }
    }
    return std::nullopt;
}

// How a decoded file is compared with its reference.
struct Comparison {
    int Tolerance = 0;                  // largest channel difference allowed
    bool OpaqueOnly = false;            // compare only where the reference's alpha is 255
    const char* NoReference = nullptr;  // why the reference cannot be trusted for this file, if it cannot
};

// Single files where the reference is known to be wrong, each checked by hand against the picture.
struct FileRule {
    const char* PathPart;
    const char* OtherReference;  // a file of the suites with the same picture, or nullptr
    int Tolerance;
    const char* Reason;
};
const FileRule FileRules[] = {
    {"seq-1c-4b-miniswhite-fb92dcae", "image-tiff/images/seq/seq-1c-4b-fb92dcae.tiff", 0,
     "ImageMagick 6 skips the min-is-white inversion here; the min-is-black twin holds the same picture"},
    {"libtiff/minisblack-2c-8b-alpha", nullptr, 0, "ImageMagick 6 reads planar grey+alpha as colour (green)"},
    {"R4_G4_B4", nullptr, 15, "ImageMagick widens 4-bit bit fields by shifting (15 gives 240); we scale (255)"},
    {"pillow/tga/la.tga", nullptr, 0,
     "ImageMagick 6 misreads 16-bit grey-and-alpha TGA (the suite's renderings of such files agree with us)"},
    {"image-rs-image/bmp/rgba16-1924", nullptr, 127,
     "ImageMagick widens the 1-bit red field by shifting (1 gives 128); we scale (255)"},
};

const FileRule* FileRuleFor(const ManifestRow& row) {
    for (const FileRule& rule : FileRules) {
        if (Contains(row.Path, rule.PathPart)) {
            return &rule;
        }
    }
    return nullptr;
}

Comparison ComparisonFor(const ManifestRow& row) {
    Comparison comparison;
    if (const FileRule* rule = FileRuleFor(row)) {
        comparison.Tolerance = rule->Tolerance;
        if (rule->OtherReference == nullptr && rule->Tolerance == 0) {
            comparison.NoReference = rule->Reason;
        }
        return comparison;
    }
    // libjpeg's output depends on IDCT and upsampling settings; ImageMagick picks its own, so two decodes of the
    // same data may round differently by a few steps.
    constexpr int JpegRounding = 2;
    // Scaling 16-bit samples, 16-bit TIFF colour maps, 5-bit channels and CMYK inks to 8 bits: ImageMagick rounds
    // through its 16-bit quantum, libtiff truncates in places; the two differ by one step on some values.
    constexpr int ScalingRounding = 1;
    const std::vector<int> bits = SampleBits(row.Note);
    const bool sixteen = Contains(row.Note, "16-bit") || std::find(bits.begin(), bits.end(), 16) != bits.end();
    if (row.Format == "JPEG" || Contains(row.Note, "JPEG")) {
        comparison.Tolerance = JpegRounding;
    } else if (sixteen || Contains(row.Note, "palette") || Contains(row.Note, "CMYK") ||
               Contains(row.Note, "15/16-bit") || Contains(row.Note, "16 bpp") || Contains(row.Note, "15-bit")) {
        comparison.Tolerance = ScalingRounding;
    }
    if (Contains(row.Format, "TIFF")) {
        if (Contains(row.Note, "YCbCr")) {
            comparison.NoReference = "ImageMagick 6 reads subsampled YCbCr TIFF data as if it were RGB";
        } else if (Contains(row.Note, "LogL") || Contains(row.Note, "CIELab")) {
            comparison.NoReference = "device-independent colour (LogLuv, CIELab) has no single conversion to RGB";
        } else if (Contains(row.Note, "extra samples")) {
            // ImageMagick divides associated (premultiplied) colour by alpha; we keep the stored colour, as for
            // every format. Where alpha is 255 the two agree.
            comparison.OpaqueOnly = true;
        }
    }
    return comparison;
}

// ImageMagick's output for the file, or empty when it fails. posix_spawn, not popen: forking a sanitizer-sized
// address space costs far more than ImageMagick itself.
std::vector<std::uint8_t> RunConvert(const std::vector<std::string>& arguments) {
    std::vector<std::uint8_t> out;
    int fds[2];
    if (pipe(fds) != 0) {
        return out;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    char omp[] = "OMP_NUM_THREADS=1";
    char* environment[] = {omp, nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned == 0) {
        std::uint8_t buffer[65536];
        ssize_t got = 0;
        while ((got = read(fds[0], buffer, sizeof buffer)) > 0) {
            out.insert(out.end(), buffer, buffer + got);
        }
    }
    close(fds[0]);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        out.clear();
    }
    return out;
}

// A PNG whose gAMA says 1.0 is linear RGB to ImageMagick, which then converts it to sRGB on output; we convert
// no gamma, so for PNG it is told to keep the stored values (keepStored). With withAlpha, 8-bit RGBA instead of RGB.
std::vector<std::uint8_t> ReferencePixels(const std::filesystem::path& file, bool autoOrient, bool keepStored,
                                          bool withAlpha) {
    std::vector<std::string> arguments = {CLIPMILL_IMAGEMAGICK_CONVERT, file.string() + "[0]"};
    if (autoOrient) {
        arguments.push_back("-auto-orient");
    }
    if (keepStored) {
        arguments.insert(arguments.end(), {"-set", "colorspace", "sRGB"});
    }
    if (withAlpha) {
        arguments.insert(arguments.end(), {"-depth", "8", "rgba:-"});
    } else {
        arguments.insert(arguments.end(), {"-alpha", "off", "-depth", "8", "rgb:-"});
    }
    return RunConvert(arguments);
}

// The suites' own renderings, for files ImageMagick does not read.
std::filesystem::path SuiteRendering(const ManifestRow& row) {
    if (row.Label == "reference") {
        return {};
    }
    const std::filesystem::path path(row.Path);
    const std::string stem = path.stem().string();
    std::vector<std::filesystem::path> candidates;
    if (row.Suite == "bmpsuite") {
        candidates.push_back(std::filesystem::path("bmpsuite/html") / (stem + ".png"));
    } else if (Contains(row.Path, "tga-testsuite/")) {
        candidates.push_back(std::filesystem::path("image-rs-image/tga-testsuite-reference") / (stem + ".png"));
    } else if (Contains(row.Path, "tga-common/")) {
        // One rendering per size and mode for every origin and coding: 200x32_la_tl_rle.tga is 200x32_la.png.
        const std::size_t coding = stem.rfind('_');
        const std::size_t origin = coding == std::string::npos ? coding : stem.rfind('_', coding - 1);
        if (origin != std::string::npos) {
            candidates.push_back(path.parent_path() / (stem.substr(0, origin) + ".png"));
        }
    } else {
        candidates.push_back(path.parent_path() / (stem + ".png"));
    }
    for (const auto& candidate : candidates) {
        if (candidate != path && std::filesystem::exists(TestData / candidate)) {
            return candidate;
        }
    }
    return {};
}

enum class Verdict { Exact, WithinTolerance, Mismatch, DecodedNoReference, Refused };

struct Outcome {
    Verdict Kind = Verdict::Refused;
    DecodeError Error = DecodeError::Corrupt;
    int Worst = 0;  // largest channel difference from the reference
    std::string Detail;
    std::string ReadingDiffers;  // how the decode of the file read as it goes differs from that of the whole bytes
};

constexpr std::size_t SmallPieces = 64;

std::string Describe(const DecodeResult& result) {
    if (const auto* error = std::get_if<DecodeError>(&result)) {
        return std::string(DecodeErrorName(*error));
    }
    const Picture& picture = std::get<Picture>(result);
    return std::to_string(picture.Width) + "x" + std::to_string(picture.Height) + " picture";
}

bool SameResult(const DecodeResult& a, const DecodeResult& b) {
    const auto* pa = std::get_if<Picture>(&a);
    const auto* pb = std::get_if<Picture>(&b);
    if (pa == nullptr || pb == nullptr) {
        return pa == pb && std::get<DecodeError>(a) == std::get<DecodeError>(b);
    }
    return pa->Width == pb->Width && pa->Height == pb->Height && pa->Pixels == pb->Pixels;
}

Outcome Check(const ManifestRow& row) {
    Outcome outcome;
    const std::string path = (TestData / row.Path).string();
    auto bytes = ReadPictureFile(path);
    auto opened = PictureBytes::OpenFile(path, SmallPieces);
    if (auto* error = std::get_if<DecodeError>(&bytes)) {
        outcome.Error = *error;
        if (!std::holds_alternative<DecodeError>(opened) || std::get<DecodeError>(opened) != *error) {
            outcome.ReadingDiffers = "opening differs from reading whole";
        }
        return outcome;
    }
    DecodeResult result = DecodePicture(*std::get<std::unique_ptr<PictureBytes>>(opened));
    const DecodeResult whole = DecodePicture(std::get<FileBytes>(bytes));
    if (!SameResult(result, whole)) {
        outcome.ReadingDiffers = Describe(result) + " read as it goes, " + Describe(whole) + " read whole";
    }
    if (auto* error = std::get_if<DecodeError>(&result)) {
        outcome.Error = *error;
        return outcome;
    }
    const Picture& picture = std::get<Picture>(result);
    for (ColourValue pixel : picture.Pixels) {
        if ((pixel & 0xFF000000U) != 0) {
            outcome.Kind = Verdict::Mismatch;
            outcome.Detail = "a pixel has bits 24-31 set";
            return outcome;
        }
    }
    if (picture.Pixels.size() != static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Height)) {
        outcome.Kind = Verdict::Mismatch;
        outcome.Detail = "pixel count differs from width x height";
        return outcome;
    }
    // Only valid files have a meaningful reference; for the others decoding cleanly is all that is asked.
    if (row.Label != "good" && row.Label != "reference" && row.Label != "questionable") {
        outcome.Kind = Verdict::DecodedNoReference;
        return outcome;
    }
    const Comparison comparison = ComparisonFor(row);
    if (comparison.NoReference != nullptr) {
        outcome.Kind = Verdict::DecodedNoReference;
        return outcome;
    }
    // The suites' own renderings come first; ImageMagick is the reference where there is none.
    std::vector<std::uint8_t> reference;
    const std::size_t channels = comparison.OpaqueOnly ? 4 : 3;
    const FileRule* rule = FileRuleFor(row);
    if (rule != nullptr && rule->OtherReference != nullptr) {
        reference = ReferencePixels(TestData / rule->OtherReference, true, false, comparison.OpaqueOnly);
    } else if (auto rendering = SuiteRendering(row); !rendering.empty()) {
        reference = ReferencePixels(TestData / rendering, false, true, comparison.OpaqueOnly);
    } else if (row.ImageMagickDecodes) {
        // TGA and TIFF keep an orientation ImageMagick applies only when asked; our rows always run top down.
        const bool orient = row.Format == "TGA" || Contains(row.Format, "TIFF");
        reference = ReferencePixels(TestData / row.Path, orient, row.Format == "PNG", comparison.OpaqueOnly);
    }
    if (reference.empty()) {
        outcome.Kind = Verdict::DecodedNoReference;
        return outcome;
    }
    if (reference.size() != picture.Pixels.size() * channels) {
        outcome.Kind = Verdict::Mismatch;
        outcome.Detail = "size " + std::to_string(picture.Width) + "x" + std::to_string(picture.Height) +
                         " differs from the reference's " + std::to_string(reference.size() / channels) + " pixels";
        return outcome;
    }
    constexpr std::uint8_t Opaque = 255;
    int worst = 0;
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < picture.Pixels.size(); ++i) {
        const std::uint8_t* ref = &reference[i * channels];
        if (comparison.OpaqueOnly && ref[3] != Opaque) {
            continue;
        }
        const ColourValue v = picture.Pixels[i];
        const int pixelWorst =
            std::max({std::abs(Red(v) - ref[0]), std::abs(Green(v) - ref[1]), std::abs(Blue(v) - ref[2])});
        if (pixelWorst > 0 && differing++ == 0) {
            first = i;
        }
        worst = std::max(worst, pixelWorst);
    }
    outcome.Worst = worst;
    if (worst == 0) {
        outcome.Kind = Verdict::Exact;
    } else if (worst <= comparison.Tolerance) {
        outcome.Kind = Verdict::WithinTolerance;
    } else {
        outcome.Kind = Verdict::Mismatch;
        const std::size_t x = first % static_cast<std::size_t>(picture.Width);
        const std::size_t y = first / static_cast<std::size_t>(picture.Width);
        outcome.Detail = std::to_string(differing) + " pixels differ, by up to " + std::to_string(worst) +
                         "; first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    }
    return outcome;
}

// Without the suites, one instance that says where to put them.
constexpr char NoSuites[] = "no_suites";

std::vector<std::string> SuiteNames() {
    if (!testdata::Present()) {
        return {NoSuites};
    }
    std::set<std::string> names;
    for (const ManifestRow& row : Manifest()) {
        names.insert(row.Suite);
    }
    return {names.begin(), names.end()};
}

class Conformance : public testing::TestWithParam<std::string> {};

TEST_P(Conformance, SuiteDecodesAsItsVerdictsSay) {
    if (GetParam() == NoSuites) {
        GTEST_SKIP() << testdata::MissingLine();
    }
    ASSERT_STRNE(CLIPMILL_IMAGEMAGICK_CONVERT, "")
        << "ImageMagick's convert is the reference: apt-get install imagemagick";
    std::vector<const ManifestRow*> rows;
    for (const ManifestRow& row : Manifest()) {
        if (row.Suite == GetParam()) {
            rows.push_back(&row);
        }
    }
    ASSERT_FALSE(rows.empty()) << "no manifest rows for " << GetParam();

    std::vector<Outcome> outcomes(rows.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < rows.size(); i = next++) {
            outcomes[i] = Check(*rows[i]);
        }
    };
    // Most of a worker's time is spent waiting for ImageMagick's start-up, so several per core keep them busy.
    constexpr unsigned WorkersPerCore = 4;
    const unsigned workers = std::max(1U, std::thread::hardware_concurrency()) * WorkersPerCore;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < workers; ++t) {
        threads.emplace_back(work);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    struct Tally {
        int Files = 0, Decoded = 0, Exact = 0, Tolerated = 0, Mismatched = 0, Refused = 0, OutOfScope = 0;
        int WorstTolerated = 0;
    };
    std::map<std::string, Tally> tallies;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ManifestRow& row = *rows[i];
        const Outcome& outcome = outcomes[i];
        Tally& tally = tallies[row.Label];
        ++tally.Files;
        const bool refused = outcome.Kind == Verdict::Refused;
        const std::string name = row.Path + " (" + row.Note.substr(0, 160) + ")";
        EXPECT_EQ(outcome.ReadingDiffers, "") << name;
        if (refused) {
            ++tally.Refused;
        } else {
            ++tally.Decoded;
        }
        tally.Exact += outcome.Kind == Verdict::Exact;
        tally.Tolerated += outcome.Kind == Verdict::WithinTolerance;
        if (outcome.Kind == Verdict::WithinTolerance) {
            tally.WorstTolerated = std::max(tally.WorstTolerated, outcome.Worst);
        }
        tally.Mismatched += outcome.Kind == Verdict::Mismatch;

        const std::optional<OutOfScope> scope = OutOfScopeFor(row);
        if (row.Label == "good" || row.Label == "reference") {
            if (refused && scope) {
                ++tally.OutOfScope;
                EXPECT_EQ(outcome.Error, scope->Expected) << name << ": out of scope (" << scope->Reason
                                                          << ") but refused as " << DecodeErrorName(outcome.Error);
            } else if (refused) {
                ADD_FAILURE() << name << ": valid file refused as " << DecodeErrorName(outcome.Error);
            }
            EXPECT_NE(outcome.Kind, Verdict::Mismatch) << name << ": " << outcome.Detail;
        } else if (row.Label == "unsupported" || row.Label == "not-bmp") {
            EXPECT_TRUE(refused) << name << ": a format or variant we do not read was decoded";
        } else if (row.Label == "questionable") {
            // Either answer is acceptable; a decode that disagrees with the reference is reported, not failed,
            // since the suite itself says readers differ here.
            if (outcome.Kind == Verdict::Mismatch) {
                std::printf("  note: %s decodes differently from the reference: %s\n", row.Path.c_str(),
                            outcome.Detail.c_str());
            }
        }
        // bad and robustness files: reaching this line without a sanitizer report is the check.
    }
    for (const auto& [label, tally] : tallies) {
        std::printf(
            "[%s] %s: %d files, %d decoded (%d exact, %d within tolerance (largest difference %d), "
            "%d mismatched), %d refused%s\n",
            GetParam().c_str(), label.c_str(), tally.Files, tally.Decoded, tally.Exact, tally.Tolerated,
            tally.WorstTolerated, tally.Mismatched, tally.Refused,
            tally.OutOfScope > 0 ? (" (" + std::to_string(tally.OutOfScope) + " out of scope)").c_str() : "");
    }
}

INSTANTIATE_TEST_SUITE_P(Suites, Conformance, testing::ValuesIn(SuiteNames()),
                         [](const testing::TestParamInfo<std::string>& param) {
                             std::string name = param.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace clipmill
