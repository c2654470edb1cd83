// No decoder leaves a pixel unwritten. Picture memory is not cleared before a decoder writes it, so a pixel that no
// path writes would be whatever the memory held before, and no sanitizer reports reading it. Every file of the
// shared suites and every fixture is decoded twice, with fresh memory filled with one pattern and then with another:
// the two decodes must agree, whether the picture is decoded from bytes in memory, from its file as the decoder goes,
// with its rows handed on as they come, or through the two rows of a decode that keeps no picture.
//
// The pattern comes from this executable's own global operator new, which the picture memory comes from
// (UninitialisedAllocator, platform/picture.h), and every other C++ block with it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <numeric>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/decode/decode.h"
#include "tests/support/testdata.h"

namespace {

// Zero while no pattern is asked for; every byte of the two patterns differs, so that a pixel of which a decoder
// writes only some channels shows too.
std::uint32_t FillPattern = 0;

void Fill(void* block, std::size_t bytes) {
    if (FillPattern == 0) {
        return;
    }
    auto* out = static_cast<unsigned char*>(block);
    std::size_t at = 0;
    for (; at + sizeof FillPattern <= bytes; at += sizeof FillPattern) {
        std::memcpy(out + at, &FillPattern, sizeof FillPattern);
    }
    std::memcpy(out + at, &FillPattern, bytes - at);
}

void* Allocate(std::size_t bytes) {
    void* block = std::malloc(std::max<std::size_t>(bytes, 1));  // NOLINT(cppcoreguidelines-no-malloc)
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    Fill(block, bytes);
    return block;
}

void* Allocate(std::size_t bytes, std::align_val_t alignment) {
    void* block = nullptr;
    if (posix_memalign(&block, std::max(sizeof(void*), static_cast<std::size_t>(alignment)),
                       std::max<std::size_t>(bytes, 1)) != 0) {
        throw std::bad_alloc();
    }
    Fill(block, bytes);
    return block;
}

}  // namespace

// NOLINTBEGIN(cppcoreguidelines-no-malloc): the replaced operators are built on malloc and free.
void* operator new(std::size_t bytes) { return Allocate(bytes); }
void* operator new[](std::size_t bytes) { return Allocate(bytes); }
void* operator new(std::size_t bytes, std::align_val_t alignment) { return Allocate(bytes, alignment); }
void* operator new[](std::size_t bytes, std::align_val_t alignment) { return Allocate(bytes, alignment); }
void* operator new(std::size_t bytes, const std::nothrow_t& /*unused*/) noexcept {
    try {
        return Allocate(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept { return operator new(bytes, tag); }
void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t& /*unused*/) noexcept {
    try {
        return Allocate(bytes, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t bytes, std::align_val_t alignment, const std::nothrow_t& tag) noexcept {
    return operator new(bytes, alignment, tag);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t /*bytes*/) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t /*bytes*/) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t /*alignment*/) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t /*alignment*/) noexcept { std::free(block); }
void operator delete(void* block, std::size_t /*bytes*/, std::align_val_t /*alignment*/) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t /*bytes*/, std::align_val_t /*alignment*/) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t& /*unused*/) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t& /*unused*/) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t /*alignment*/, const std::nothrow_t& /*unused*/) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t /*alignment*/, const std::nothrow_t& /*unused*/) noexcept {
    std::free(block);
}
// NOLINTEND(cppcoreguidelines-no-malloc)

namespace clipmill {
namespace {

namespace fs = std::filesystem;

const fs::path TestData = testdata::Folder();
constexpr std::uint32_t PatternA = 0x5AC3E187;
constexpr std::uint32_t PatternB = ~PatternA;

// Fresh memory gets `pattern` while this lives.
class PatternFill {
public:
    explicit PatternFill(std::uint32_t pattern) { FillPattern = pattern; }
    PatternFill(const PatternFill&) = delete;
    PatternFill& operator=(const PatternFill&) = delete;
    ~PatternFill() { FillPattern = 0; }
};

TEST(FreshMemory, PictureMemoryComesFilledWithThePattern) {
    // Below and above the size from which picture memory is asked for in huge pages.
    for (const std::size_t pixels : {std::size_t{100}, std::size_t{1} << 20}) {
        for (const std::uint32_t pattern : {PatternA, PatternB}) {
            const PatternFill fill(pattern);
            PixelStore pixelStore;
            pixelStore.resize(pixels);
            EXPECT_EQ(std::count(pixelStore.begin(), pixelStore.end(), pattern), static_cast<std::ptrdiff_t>(pixels))
                << pixels << " pixels";
        }
    }
}

// What one decode gave: its result, and the pixels of its picture or of the rows its observer saw.
struct Outcome {
    std::string Result;
    std::vector<ColourValue> Pixels;
};

Outcome OutcomeOf(const DecodeResult& result, std::vector<ColourValue> seen = {}) {
    if (const auto* error = std::get_if<DecodeError>(&result)) {
        return {std::string(DecodeErrorName(*error)), std::move(seen)};
    }
    const Picture& picture = std::get<Picture>(result);
    seen.insert(seen.end(), picture.Pixels.begin(), picture.Pixels.end());
    return {std::to_string(picture.Width) + "x" + std::to_string(picture.Height), std::move(seen)};
}

class RowCopier final : public RowObserver {
public:
    explicit RowCopier(bool needsPicture) : NeedsPicture_(needsPicture) {}
    bool SeeRows(const ColourValue* rows, std::int32_t width, std::int32_t count) override {
        Seen.insert(Seen.end(), rows, rows + static_cast<std::ptrdiff_t>(width) * count);
        return true;
    }
    [[nodiscard]] bool NeedsPicture() const override { return NeedsPicture_; }
    std::vector<ColourValue> Seen;

private:
    bool NeedsPicture_;
};

// Pieces small enough that most rows of a suite file straddle two of them.
constexpr std::size_t SmallPieces = 64;

struct Path {
    const char* Name;
    Outcome (*Decode)(const std::string& file, std::span<const std::uint8_t> bytes);
};

const Path Paths[] = {
    {"bytes in memory",
     [](const std::string& /*file*/, std::span<const std::uint8_t> bytes) { return OutcomeOf(DecodePicture(bytes)); }},
    {"the file read as the decoder goes",
     [](const std::string& file, std::span<const std::uint8_t> /*bytes*/) {
         auto opened = PictureBytes::OpenFile(file, SmallPieces);
         if (const auto* error = std::get_if<DecodeError>(&opened)) {
             return OutcomeOf(*error);
         }
         return OutcomeOf(DecodePicture(*std::get<std::unique_ptr<PictureBytes>>(opened)));
     }},
    {"rows handed on, picture kept",
     [](const std::string& /*file*/, std::span<const std::uint8_t> bytes) {
         RowCopier rows(true);
         const DecodeResult result = DecodePicture(bytes, &rows);
         return OutcomeOf(result, std::move(rows.Seen));
     }},
    {"rows handed on, no picture kept",
     [](const std::string& /*file*/, std::span<const std::uint8_t> bytes) {
         RowCopier rows(false);
         const DecodeResult result = DecodePicture(bytes, &rows);
         return OutcomeOf(result, std::move(rows.Seen));
     }},
};

// Empty when the two decodes agree, else where they part.
std::string Difference(const Outcome& a, const Outcome& b) {
    if (a.Result != b.Result) {
        return a.Result + " with one fill, " + b.Result + " with the other";
    }
    if (a.Pixels.size() != b.Pixels.size()) {
        return std::to_string(a.Pixels.size()) + " pixels with one fill, " + std::to_string(b.Pixels.size()) +
               " with the other";
    }
    const auto [at, other] = std::mismatch(a.Pixels.begin(), a.Pixels.end(), b.Pixels.begin());
    if (at == a.Pixels.end()) {
        return {};
    }
    const auto differing = std::inner_product(a.Pixels.begin(), a.Pixels.end(), b.Pixels.begin(), std::size_t{0},
                                              std::plus<>(), std::not_equal_to<>());
    char values[40];
    std::snprintf(values, sizeof values, "%08X against %08X", *at, *other);
    return a.Result + ": " + std::to_string(differing) + " pixels differ, the first (pixel " +
           std::to_string(at - a.Pixels.begin()) + " in row order) " + values;
}

// Without the suites, one instance beside the fixtures' that says where to put them.
constexpr char NoSuites[] = "no_suites";

// The files of one suite as the conformance test finds them (the manifest's rows whose path starts with the
// suite's folder), or the decoder fixtures.
std::vector<fs::path> Files(const std::string& suite) {
    std::vector<fs::path> files;
    if (suite == "fixtures") {
        for (const auto& entry : fs::directory_iterator(CLIPMILL_DECODE_FIXTURES_DIR)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".py" && extension != ".tsv") {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }
    std::ifstream manifest(TestData / "manifest.tsv");
    std::string line;
    std::getline(manifest, line);  // column names
    while (std::getline(manifest, line)) {
        const std::string path = line.substr(0, line.find('\t'));
        if (path.substr(0, path.find('/')) == suite) {
            files.push_back(TestData / path);
        }
    }
    return files;
}

std::vector<std::string> Suites() {
    std::set<std::string> names{"fixtures"};
    if (!testdata::Present()) {
        names.insert(NoSuites);
    }
    std::ifstream manifest(TestData / "manifest.tsv");
    std::string line;
    std::getline(manifest, line);
    while (std::getline(manifest, line)) {
        names.insert(line.substr(0, line.find('/')));
    }
    return {names.begin(), names.end()};
}

class UnwrittenPixels : public testing::TestWithParam<std::string> {};

TEST_P(UnwrittenPixels, TwoFillsOfFreshMemoryDecodeAlike) {
    if (GetParam() == NoSuites) {
        GTEST_SKIP() << testdata::MissingLine();
    }
    const std::vector<fs::path> files = Files(GetParam());
    ASSERT_FALSE(files.empty()) << "no files for " << GetParam();
    int decoded = 0;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (const Path& path : Paths) {
            Outcome first;
            Outcome second;
            {
                const PatternFill fill(PatternA);
                first = path.Decode(file.string(), content);
            }
            {
                const PatternFill fill(PatternB);
                second = path.Decode(file.string(), content);
            }
            EXPECT_EQ(Difference(first, second), "") << file.string() << ", " << path.Name;
            decoded += std::isdigit(static_cast<unsigned char>(first.Result[0])) != 0 ? 1 : 0;
        }
    }
    std::printf("[%s] %zu files, %d decodes of a picture through %zu paths, each twice\n", GetParam().c_str(),
                files.size(), decoded, std::size(Paths));
}

INSTANTIATE_TEST_SUITE_P(Suites, UnwrittenPixels, testing::ValuesIn(Suites()),
                         [](const testing::TestParamInfo<std::string>& param) {
                             std::string name = param.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace clipmill
