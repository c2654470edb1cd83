#include "tests/support/picture_writers.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace clipmill {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Packed bytes of one row; throws unless the shape is positive and the samples cover every row.
std::size_t CheckedRowBytes(const char* format, int width, int height, int bitsPerPixel, std::size_t sampleBytes) {
    if (width <= 0 || height <= 0 || bitsPerPixel <= 0) {
        throw std::runtime_error(std::string(format) + " test picture: width, height and depth must be positive");
    }
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel) + 7) / 8;
    if (sampleBytes < rowBytes * static_cast<std::size_t>(height)) {
        throw std::runtime_error(std::string(format) + " test picture: fewer samples than the shape needs");
    }
    return rowBytes;
}

// ---------------------------------------------------------------------------------------------------------------
// PNG

int PngChannels(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return 4;
        default:  // grey and palette indexes
            return 1;
    }
}

struct PngWriting {
    Bytes Out;
    std::string Error;
};

[[noreturn]] void PngFailed(png_structp png, png_const_charp message) {
    static_cast<PngWriting*>(png_get_error_ptr(png))->Error = message;
    png_longjmp(png, 1);
}

void AppendPngBytes(png_structp png, png_bytep data, png_size_t size) {
    Bytes& out = static_cast<PngWriting*>(png_get_io_ptr(png))->Out;
    out.insert(out.end(), data, data + size);
}

// Runs libpng; a failure anywhere inside jumps back here. Nothing with a destructor lives in this frame.
bool RunLibpng(png_structp png, png_infop info, const PngShape& shape, png_bytepp rows, PngWriting& writing) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_write_fn(png, &writing, AppendPngBytes, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(shape.Width), static_cast<png_uint_32>(shape.Height),
                 shape.BitDepth, shape.ColourType, shape.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!shape.Palette.empty()) {
        png_set_PLTE(png, info, shape.Palette.data(), static_cast<int>(shape.Palette.size()));
    }
    if (!shape.Transparency.empty()) {
        png_set_tRNS(png, info, shape.Transparency.data(), static_cast<int>(shape.Transparency.size()), nullptr);
    }
    if (shape.SrgbChunk) {
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    }
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// JPEG

struct JpegFailure {
    jpeg_error_mgr Base;  // first, so that libjpeg's pointer to it is a pointer to the whole
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegFailed(j_common_ptr info) {
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    (*info->err->format_message)(info, failure->Message);
    std::longjmp(failure->Jump, 1);
}

// libjpeg's output into a vector that grows as needed, so that nothing is left for the caller to free.
struct VectorDestination {
    jpeg_destination_mgr Base;  // first, as above
    Bytes* Out;
};

constexpr std::size_t JpegFirstBufferBytes = 64 * 1024;

void StartJpegOutput(j_compress_ptr info) {
    auto* destination = reinterpret_cast<VectorDestination*>(info->dest);
    destination->Out->resize(JpegFirstBufferBytes);
    destination->Base.next_output_byte = destination->Out->data();
    destination->Base.free_in_buffer = destination->Out->size();
}

// Called with the whole buffer full.
boolean GrowJpegOutput(j_compress_ptr info) {
    auto* destination = reinterpret_cast<VectorDestination*>(info->dest);
    const std::size_t full = destination->Out->size();
    destination->Out->resize(full * 2);
    destination->Base.next_output_byte = destination->Out->data() + full;
    destination->Base.free_in_buffer = destination->Out->size() - full;
    return TRUE;
}

void EndJpegOutput(j_compress_ptr info) {
    auto* destination = reinterpret_cast<VectorDestination*>(info->dest);
    destination->Out->resize(destination->Out->size() - destination->Base.free_in_buffer);
}

// Runs libjpeg; a failure anywhere inside jumps back here. Nothing with a destructor lives in this frame.
bool RunLibjpeg(jpeg_compress_struct& info, JpegFailure& failure, VectorDestination& destination,
                const JpegShape& shape, const std::uint8_t* samples, std::size_t rowBytes) {
    if (setjmp(failure.Jump) != 0) {
        return false;
    }
    jpeg_create_compress(&info);
    destination.Base.init_destination = StartJpegOutput;
    destination.Base.empty_output_buffer = GrowJpegOutput;
    destination.Base.term_destination = EndJpegOutput;
    info.dest = &destination.Base;
    info.image_width = static_cast<JDIMENSION>(shape.Width);
    info.image_height = static_cast<JDIMENSION>(shape.Height);
    info.input_components = shape.Components;
    info.in_color_space = shape.ColourSpace;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, shape.Quality, TRUE);
    if (shape.Progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg only reads the rows it is given.
        JSAMPROW row = const_cast<JSAMPROW>(samples + static_cast<std::size_t>(info.next_scanline) * rowBytes);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// TIFF: libtiff writes through these into a vector, seeking back to patch offsets as it does in a file.

struct MemoryFile {
    Bytes Data;
    std::uint64_t Position = 0;
};

MemoryFile& FileOf(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }

tmsize_t ReadMemory(thandle_t handle, void* data, tmsize_t size) {
    MemoryFile& file = FileOf(handle);
    if (size <= 0 || file.Position >= file.Data.size()) {
        return 0;
    }
    const auto count = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(size), file.Data.size() - file.Position));
    std::memcpy(data, file.Data.data() + file.Position, count);
    file.Position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t WriteMemory(thandle_t handle, void* data, tmsize_t size) {
    MemoryFile& file = FileOf(handle);
    if (size <= 0) {
        return 0;
    }
    const std::uint64_t end = file.Position + static_cast<std::uint64_t>(size);
    if (end > file.Data.size()) {
        file.Data.resize(static_cast<std::size_t>(end), 0);  // a gap left by a seek past the end reads as zeros
    }
    std::memcpy(file.Data.data() + file.Position, data, static_cast<std::size_t>(size));
    file.Position = end;
    return size;
}

toff_t SeekMemory(thandle_t handle, toff_t offset, int whence) {
    MemoryFile& file = FileOf(handle);
    switch (whence) {
        case SEEK_SET:
            file.Position = offset;
            break;
        case SEEK_CUR:
            file.Position += offset;
            break;
        case SEEK_END:
            file.Position = file.Data.size() + offset;
            break;
        default:
            return static_cast<toff_t>(-1);
    }
    return file.Position;
}

int CloseMemory(thandle_t /*handle*/) { return 0; }
toff_t MemorySize(thandle_t handle) { return FileOf(handle).Data.size(); }
int MapMemory(thandle_t /*handle*/, void** /*base*/, toff_t* /*size*/) { return 0; }
void UnmapMemory(thandle_t /*handle*/, void* /*base*/, toff_t /*size*/) {}

void Require(bool done, const char* step) {
    if (!done) {
        throw std::runtime_error(std::string("libtiff could not write the test picture: ") + step);
    }
}

void WriteTiffTags(TIFF* tif, const TiffShape& shape) {
    Require(TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, shape.Width) == 1, "width");
    Require(TIFFSetField(tif, TIFFTAG_IMAGELENGTH, shape.Height) == 1, "height");
    Require(TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, shape.Samples) == 1, "samples per pixel");
    Require(TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, shape.Bits) == 1, "bits per sample");
    Require(TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, shape.Photometric) == 1, "photometric");
    Require(TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1, "planar configuration");
    if (shape.Orientation != NoOrientationTag) {
        Require(TIFFSetField(tif, TIFFTAG_ORIENTATION, shape.Orientation) == 1, "orientation");
    }
    Require(TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW) == 1, "compression");
    if (shape.ExtraSample >= 0) {
        const std::uint16_t kinds[] = {static_cast<std::uint16_t>(shape.ExtraSample)};
        Require(TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, kinds) == 1, "extra samples");
    }
    if (!shape.ColourMap.empty()) {
        const std::size_t n = shape.ColourMap.size() / 3;
        Require(TIFFSetField(tif, TIFFTAG_COLORMAP, shape.ColourMap.data(), shape.ColourMap.data() + n,
                             shape.ColourMap.data() + 2 * n) == 1,
                "colour map");
    }
}

void WriteTiffTiles(TIFF* tif, const TiffShape& shape, const Bytes& samples, std::size_t rowBytes) {
    const int bitsPerPixel = shape.Samples * shape.Bits;
    if (bitsPerPixel % 8 != 0) {
        throw std::runtime_error("TIFF test picture: tiles need whole bytes per pixel");
    }
    Require(TIFFSetField(tif, TIFFTAG_TILEWIDTH, shape.TileSide) == 1, "tile width");
    Require(TIFFSetField(tif, TIFFTAG_TILELENGTH, shape.TileSide) == 1, "tile length");
    const auto pixelBytes = static_cast<std::size_t>(bitsPerPixel / 8);
    const auto side = static_cast<std::size_t>(shape.TileSide);
    Bytes tile(static_cast<std::size_t>(TIFFTileSize(tif)));
    Require(tile.size() >= side * side * pixelBytes, "tile size");
    for (int ty = 0; ty < shape.Height; ty += shape.TileSide) {
        for (int tx = 0; tx < shape.Width; tx += shape.TileSide) {
            // Parts of edge tiles outside the picture stay zero.
            std::fill(tile.begin(), tile.end(), 0);
            const int rows = std::min(shape.TileSide, shape.Height - ty);
            const auto columns = static_cast<std::size_t>(std::min(shape.TileSide, shape.Width - tx));
            for (int y = 0; y < rows; ++y) {
                std::memcpy(
                    &tile[static_cast<std::size_t>(y) * side * pixelBytes],
                    &samples[static_cast<std::size_t>(ty + y) * rowBytes + static_cast<std::size_t>(tx) * pixelBytes],
                    columns * pixelBytes);
            }
            Require(TIFFWriteTile(tif, tile.data(), static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(ty), 0,
                                  0) > 0,
                    "tile");
        }
    }
}

void WriteTiffStrips(TIFF* tif, const TiffShape& shape, const Bytes& samples, std::size_t rowBytes) {
    Require(TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, shape.RowsPerStrip) == 1, "rows per strip");
    // A copy per row: libtiff may work on the buffer it is given in place.
    Bytes row(rowBytes);
    for (int y = 0; y < shape.Height; ++y) {
        std::memcpy(row.data(), &samples[static_cast<std::size_t>(y) * rowBytes], rowBytes);
        Require(TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1, "row");
    }
}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

}  // namespace

std::vector<std::uint8_t> WritePng(const PngShape& shape, const std::vector<std::uint8_t>& samples) {
    const std::size_t rowBytes = CheckedRowBytes("PNG", shape.Width, shape.Height,
                                                 PngChannels(shape.ColourType) * shape.BitDepth, samples.size());
    // libpng copies each row before it filters it, so the samples stay untouched.
    std::vector<png_bytep> rows(static_cast<std::size_t>(shape.Height));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        rows[y] = const_cast<png_bytep>(samples.data() + y * rowBytes);
    }
    PngWriting writing;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writing, PngFailed, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool written = info != nullptr && RunLibpng(png, info, shape, rows.data(), writing);
    png_destroy_write_struct(&png, &info);
    if (!written) {
        throw std::runtime_error("libpng could not write the test picture: " + writing.Error);
    }
    return std::move(writing.Out);
}

std::vector<std::uint8_t> WriteRgbPng(int width, int height, const std::vector<ColourValue>& pixels) {
    std::vector<std::uint8_t> samples;
    samples.reserve(pixels.size() * 3);
    for (const ColourValue c : pixels) {
        samples.insert(samples.end(), {static_cast<std::uint8_t>(Red(c)), static_cast<std::uint8_t>(Green(c)),
                                       static_cast<std::uint8_t>(Blue(c))});
    }
    return WritePng(PngShape{.Width = width, .Height = height}, samples);
}

std::vector<std::uint8_t> WriteJpeg(const JpegShape& shape, const std::vector<std::uint8_t>& samples) {
    const std::size_t rowBytes =
        CheckedRowBytes("JPEG", shape.Width, shape.Height, shape.Components * BITS_IN_JSAMPLE, samples.size());
    Bytes out;
    jpeg_compress_struct info{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&failure.Base);
    failure.Base.error_exit = JpegFailed;
    VectorDestination destination{{}, &out};
    const bool written = RunLibjpeg(info, failure, destination, shape, samples.data(), rowBytes);
    jpeg_destroy_compress(&info);
    if (!written) {
        throw std::runtime_error(std::string("libjpeg could not write the test picture: ") + failure.Message);
    }
    return out;
}

std::vector<std::uint8_t> WriteTiff(const TiffShape& shape, const std::vector<std::uint8_t>& samples) {
    const std::size_t rowBytes =
        CheckedRowBytes("TIFF", shape.Width, shape.Height, shape.Samples * shape.Bits, samples.size());
    MemoryFile file;
    {
        std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpen("test picture", "w", &file, ReadMemory, WriteMemory,
                                                             SeekMemory, CloseMemory, MemorySize, MapMemory,
                                                             UnmapMemory));
        Require(tif != nullptr, "open");
        WriteTiffTags(tif.get(), shape);
        if (shape.TileSide > 0) {
            WriteTiffTiles(tif.get(), shape, samples, rowBytes);
        } else {
            WriteTiffStrips(tif.get(), shape, samples, rowBytes);
        }
        // The directory is written on flushing; the close that follows cannot report a failure.
        Require(TIFFFlush(tif.get()) == 1, "directory");
    }
    return std::move(file.Data);
}

}  // namespace clipmill
