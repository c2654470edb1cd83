// The picture side of the whole-program comparison: a full load (read, decode, census, symbols, matching,
// palette line) against our decode alone and against the bare library decode, per format and size.
// bench/picture_load.sh generates the pictures, runs this with CLIPMILL_BENCH_PICTURES set and sets the
// figures beside ImageMagick's colour count of the same files.

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <malloc.h>
#include <png.h>
#include <sys/mman.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/graphics_slots.h"
#include "app/load_picture.h"
#include "export/export_state.h"
#include "picture/calculator_palette.h"
#include "picture/colour_tables.h"
#include "platform/decode/decode.h"
#include "platform/fake/fake_platform.h"

namespace {

using clipmill::ColourTables;
using clipmill::DecodeError;
using clipmill::Picture;

constexpr char PicturesVariable[] = "CLIPMILL_BENCH_PICTURES";
constexpr char PeakOption[] = "--peak=";
// Pictures of 36 colours load; pictures of many colours are refused.
constexpr char FewColoursPrefix[] = "p36_";
constexpr char ManyColoursPrefix[] = "many_";
constexpr int Repetitions = 3;
constexpr double PixelsPerMegapixel = 1e6;
constexpr int RgbxBytes = 4;
// glibc's default threshold: blocks above it come straight from the system.
constexpr int FreshMemoryThreshold = 128 * 1024;
constexpr std::size_t HugePage = 2U * 1024 * 1024;

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

// The bare decode's output: one 32-bit pixel per picture pixel, as the program keeps it. The libraries write
// into memory that nothing touched before, in 2 MiB pages where the system allows, which is the cheapest
// way to fault in a large block: the floor should pay no more for memory than any decoder has to.
struct RawPixels {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint32_t* Data = nullptr;
    std::size_t Count = 0;
    std::unique_ptr<std::uint32_t[], FreeDeleter> Owned;

    bool Allocate(std::uint32_t width, std::uint32_t height) {
        const auto count = static_cast<std::uint64_t>(width) * height;
        if (width == 0 || height == 0 || count > static_cast<std::uint64_t>(clipmill::MaxPicturePixels)) {
            return false;
        }
        const std::size_t bytes = (count * sizeof(std::uint32_t) + HugePage - 1) / HugePage * HugePage;
        Owned.reset(static_cast<std::uint32_t*>(std::aligned_alloc(HugePage, bytes)));
        if (!Owned) {
            return false;
        }
        madvise(Owned.get(), bytes, MADV_HUGEPAGE);
        Width = width;
        Height = height;
        Data = Owned.get();
        Count = static_cast<std::size_t>(count);
        return true;
    }
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void PngFailed(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }
void PngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// Runs libpng on an open file; a failure anywhere inside jumps back here.
bool RunLibpng(png_structp png, png_infop info, std::FILE* file, RawPixels& out, std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (!out.Allocate(png_get_image_width(png, info), png_get_image_height(png, info)) ||
        png_get_rowbytes(png, info) != out.Width * RgbxBytes) {
        return false;
    }
    rows.resize(out.Height);
    for (std::uint32_t y = 0; y < out.Height; ++y) {
        rows[y] = reinterpret_cast<png_bytep>(out.Data + static_cast<std::size_t>(y) * out.Width);
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return true;
}

// libpng's own file reader, expanded to 8-bit RGBX, all rows in one call.
bool DecodePngBare(const std::string& path, RawPixels& out) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows;
    const bool ok = info != nullptr && RunLibpng(png, info, file.get(), out, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

struct JpegErrors {
    jpeg_error_mgr Base;
    std::jmp_buf Jump;
};

[[noreturn]] void JpegFailed(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->Jump, 1); }

// Runs libjpeg on an open file; a failure anywhere inside jumps back here.
bool RunLibjpeg(jpeg_decompress_struct& info, JpegErrors& errors, std::FILE* file, RawPixels& out) {
    if (setjmp(errors.Jump) != 0) {
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_RGBX;
    jpeg_start_decompress(&info);
    if (!out.Allocate(info.output_width, info.output_height)) {
        return false;
    }
    while (info.output_scanline < info.output_height) {
        auto* row = reinterpret_cast<JSAMPROW>(out.Data + static_cast<std::size_t>(info.output_scanline) * out.Width);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

// libjpeg(-turbo)'s stdio source, straight to RGBX rows of the full picture.
bool DecodeJpegBare(const std::string& path, RawPixels& out) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return false;
    }
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.Base);
    errors.Base.error_exit = JpegFailed;
    const bool ok = RunLibjpeg(info, errors, file.get(), out);
    jpeg_destroy_decompress(&info);
    return ok;
}

// libtiff's general RGBA reader, the one call that reads any TIFF it can.
bool DecodeTiffBare(const std::string& path, RawPixels& out) {
    struct TiffCloser {
        void operator()(TIFF* tif) const { TIFFClose(tif); }
    };
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), "r"));
    if (!tif) {
        return false;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) != 1 || !out.Allocate(width, height)) {
        return false;
    }
    return TIFFReadRGBAImageOriented(tif.get(), width, height, out.Data, ORIENTATION_TOPLEFT, 0) == 1;
}

// BMP and TGA need no library, so their floor is the least any decoder of an uncompressed 24-bit file does: read
// the file (warm in the page cache) and widen its pixel bytes into fresh 32-bit picture memory, in file order.
bool CopyUncompressedBare(const std::string& path, RawPixels& out, bool bmp) {
    auto bytes = clipmill::ReadPictureFile(path);
    auto* data = std::get_if<clipmill::FileBytes>(&bytes);
    constexpr std::size_t BmpSides = 18;
    constexpr std::size_t TgaSides = 12;
    constexpr std::size_t RgbBytes = 3;
    const std::size_t sides = bmp ? BmpSides : TgaSides;
    if (data == nullptr || data->size() < sides + 8) {
        return false;
    }
    const std::uint8_t* p = data->data() + sides;
    const auto width = bmp ? static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24)
                           : static_cast<std::uint32_t>(p[0] | p[1] << 8);
    const auto height = bmp ? static_cast<std::uint32_t>(p[4] | p[5] << 8 | p[6] << 16 | p[7] << 24)
                            : static_cast<std::uint32_t>(p[2] | p[3] << 8);
    if (!out.Allocate(width, height) || out.Count * RgbBytes > data->size()) {
        return false;
    }
    const std::uint8_t* in = data->data() + data->size() - out.Count * RgbBytes;
    for (std::size_t i = 0; i < out.Count; ++i, in += RgbBytes) {
        out.Data[i] = static_cast<std::uint32_t>(in[2]) | static_cast<std::uint32_t>(in[1]) << 8 |
                      static_cast<std::uint32_t>(in[0]) << 16;
    }
    return true;
}

bool DecodeBare(const std::string& format, const std::string& path, RawPixels& out) {
    if (format == "png") {
        return DecodePngBare(path, out);
    }
    if (format == "jpg") {
        return DecodeJpegBare(path, out);
    }
    if (format == "tif") {
        return DecodeTiffBare(path, out);
    }
    if (format == "bmp" || format == "tga") {
        return CopyUncompressedBare(path, out, format == "bmp");
    }
    return false;
}

void SetPixelCounters(benchmark::State& state, std::int64_t pixels) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * pixels);
    state.counters["MP"] = static_cast<double>(pixels) / PixelsPerMegapixel;
}

// Forgets the previous load's colours, touching only the entries it set, as a fresh start would find them.
void ForgetColours(ColourTables& colours) {
    for (const clipmill::ColourValue c : colours.ColourList) {
        colours.SeenTable[c >> 6] = 0;
        colours.SymbolTable[c] = 0;
    }
    colours.ColourList.clear();
    colours.ColourCount = 0;
}

// Loads through LoadPicture from the dialog on: to the palette line, or for a picture of too many colours
// (`refused`) to the answered box.
void BenchLoad(benchmark::State& state, const std::string& path, bool refused) {
    auto colours = std::make_unique<ColourTables>();
    clipmill::FillSymbolAlphabet(*colours);
    clipmill::PaletteTables palette;
    clipmill::FillCalculatorPalette(palette);
    clipmill::ExportState exportState;
    std::int64_t pixels = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ForgetColours(*colours);
        clipmill::GraphicsSlots slots;
        clipmill::FakePlatform platform;
        platform.DialogAnswers.push_back(path);
        state.ResumeTiming();

        const clipmill::LoadOutcome outcome = clipmill::LoadPicture(platform, slots, *colours, palette, exportState);

        state.PauseTiming();
        const auto& picture = slots.Images[clipmill::PictureImage];
        const clipmill::LoadOutcome expected =
            refused ? clipmill::LoadOutcome::TooManyColours : clipmill::LoadOutcome::Loaded;
        if (outcome != expected || (!refused && !picture)) {
            state.SkipWithError(refused ? "the picture was not refused" : "the picture did not load");
            break;
        }
        if (!refused) {
            pixels = static_cast<std::int64_t>(picture->Pixels.size());
            state.counters["colours"] = colours->ColourCount;
        }
        // Freeing the picture is the next load's business, not this one's.
        slots = clipmill::GraphicsSlots{};
        state.ResumeTiming();
    }
    if (!refused) {
        SetPixelCounters(state, pixels);
    }
}

void BenchDecode(benchmark::State& state, const std::string& path) {
    std::int64_t pixels = 0;
    for (auto _ : state) {
        auto bytes = clipmill::ReadPictureFile(path);
        auto* data = std::get_if<clipmill::FileBytes>(&bytes);
        clipmill::DecodeResult result =
            data != nullptr ? clipmill::DecodePicture(*data) : clipmill::DecodeResult{DecodeError::CannotRead};
        const auto* picture = std::get_if<Picture>(&result);
        if (picture == nullptr) {
            state.SkipWithError("our decoder refused the picture");
            break;
        }
        pixels = static_cast<std::int64_t>(picture->Pixels.size());
        benchmark::DoNotOptimize(picture->Pixels.data());
    }
    SetPixelCounters(state, pixels);
}

void BenchFloor(benchmark::State& state, const std::string& format, const std::string& path) {
    std::int64_t pixels = 0;
    for (auto _ : state) {
        RawPixels out;
        if (!DecodeBare(format, path, out)) {
            state.SkipWithError("the bare decode failed");
            break;
        }
        pixels = static_cast<std::int64_t>(out.Count);
        benchmark::DoNotOptimize(out.Data);
    }
    SetPixelCounters(state, pixels);
}

struct PictureFile {
    std::string Format;  // the extension: png, jpg, tif, bmp, tga
    std::string Stem;    // names the colours and the size, e.g. p36_16mp, many_64mp
    std::string Path;
    std::uintmax_t Bytes = 0;
};

// The generated pictures, smallest first within each format, formats in a fixed order.
std::vector<PictureFile> FindPictures(const std::filesystem::path& folder) {
    const std::vector<std::string> formats = {"png", "jpg", "tif", "bmp", "tga"};
    std::vector<PictureFile> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!entry.is_regular_file(error)) {
            continue;
        }
        const std::string extension = entry.path().extension().string();
        const std::string format = extension.empty() ? "" : extension.substr(1);
        const std::string stem = entry.path().stem().string();
        if (std::find(formats.begin(), formats.end(), format) == formats.end() ||
            (stem.rfind(FewColoursPrefix, 0) != 0 && stem.rfind(ManyColoursPrefix, 0) != 0)) {
            continue;
        }
        found.push_back({format, entry.path().stem().string(), entry.path().string(), entry.file_size(error)});
    }
    std::sort(found.begin(), found.end(), [&](const PictureFile& a, const PictureFile& b) {
        const auto rank = [&](const std::string& f) {
            return std::find(formats.begin(), formats.end(), f) - formats.begin();
        };
        if (a.Format != b.Format) {
            return rank(a.Format) < rank(b.Format);
        }
        return a.Bytes < b.Bytes;
    });
    return found;
}

void Register(const PictureFile& picture) {
    const std::string suffix = "/" + picture.Format + "/" + picture.Stem;
    const auto configure = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(Repetitions)->ReportAggregatesOnly(true);
    };
    const std::string path = picture.Path;
    const std::string format = picture.Format;
    configure(benchmark::RegisterBenchmark(("Decode" + suffix).c_str(),
                                           [path](benchmark::State& s) { BenchDecode(s, path); }));
    if (picture.Stem.rfind(ManyColoursPrefix, 0) == 0) {
        configure(benchmark::RegisterBenchmark(("Refuse" + suffix).c_str(),
                                               [path](benchmark::State& s) { BenchLoad(s, path, true); }));
        return;
    }
    configure(benchmark::RegisterBenchmark(("Load" + suffix).c_str(),
                                           [path](benchmark::State& s) { BenchLoad(s, path, false); }));
    configure(benchmark::RegisterBenchmark(("Floor" + suffix).c_str(),
                                           [format, path](benchmark::State& s) { BenchFloor(s, format, path); }));
}

}  // namespace

// A kibibyte figure from /proc/self/status, e.g. VmRSS or VmHWM.
long StatusKib(const char* field) {
    File status(std::fopen("/proc/self/status", "r"));
    char line[256];
    const std::size_t length = std::strlen(field);
    while (status && std::fgets(line, sizeof line, status.get()) != nullptr) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            return std::strtol(line + length + 1, nullptr, 10);
        }
    }
    return -1;
}

// One load in a fresh process, as the program does it: prints the file's size, the decoded picture's size and
// the highest resident memory the load added, in bytes, tab-separated.
int MeasurePeak(const std::string& path) {
    std::error_code error;
    const std::uintmax_t fileBytes = std::filesystem::file_size(path, error);
    auto colours = std::make_unique<ColourTables>();
    clipmill::FillSymbolAlphabet(*colours);
    clipmill::PaletteTables palette;
    clipmill::FillCalculatorPalette(palette);
    clipmill::ExportState exportState;
    clipmill::GraphicsSlots slots;
    clipmill::FakePlatform platform;
    platform.DialogAnswers.push_back(path);
    const long before = StatusKib("VmRSS");
    const clipmill::LoadOutcome outcome = clipmill::LoadPicture(platform, slots, *colours, palette, exportState);
    const long peak = StatusKib("VmHWM");
    const auto& picture = slots.Images[clipmill::PictureImage];
    if (error || outcome != clipmill::LoadOutcome::Loaded || !picture || before < 0 || peak < 0) {
        std::fprintf(stderr, "picture_side_bench: %s did not load\n", path.c_str());
        return 1;
    }
    constexpr long Kib = 1024;
    std::printf("%ju\t%zu\t%ld\n", fileBytes, picture->Pixels.size() * sizeof(clipmill::ColourValue),
                (peak - before) * Kib);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && std::strncmp(argv[1], PeakOption, std::strlen(PeakOption)) == 0) {
        return MeasurePeak(argv[1] + std::strlen(PeakOption));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const char* folder = std::getenv(PicturesVariable);
    if (folder == nullptr || *folder == '\0') {
        std::printf(
            "picture_side_bench: nothing to do without %s; bench/picture_load.sh makes the pictures and "
            "runs this.\n",
            PicturesVariable);
        return 0;
    }
    // The program loads a picture once into memory it has never touched. Left alone, glibc would raise its
    // mmap threshold after the first free and hand later iterations warm pages, hiding the cost of first
    // touch, which on a virtual machine can outweigh the decoding itself.
    mallopt(M_MMAP_THRESHOLD, FreshMemoryThreshold);
    const std::vector<PictureFile> pictures = FindPictures(folder);
    if (pictures.empty()) {
        std::fprintf(stderr, "picture_side_bench: no p36_* pictures in %s\n", folder);
        return 1;
    }
    for (const PictureFile& picture : pictures) {
        Register(picture);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
