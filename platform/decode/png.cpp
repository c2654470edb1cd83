// PNG through libpng: every colour type and bit depth, 16 bits scaled to 8, palette and grey expanded, alpha
// dropped without touching the colour, no gamma or colour-profile conversion.

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "platform/decode/decode_internal.h"

namespace clipmill {

namespace {

using namespace decode_detail;

constexpr std::size_t SignatureBytes = 8;
// Room for any chunk libpng keeps in memory (palette, tRNS, ...); text and profiles are never read.
constexpr png_alloc_size_t MaxChunkBytes = 8U * 1024 * 1024;
// Deflate's longest match, 258 bytes, costs at least two bits: no byte of compressed data gives more than 1032.
constexpr std::uint64_t MaxDeflateRatio = 1032;
constexpr png_uint_32 MaxCachedChunks = 1000;
// Chunks whose content is of no use here; skipping them also skips their decompression (zlib bombs in zTXt).
constexpr png_byte IgnoredChunks[] = {'t', 'E', 'X', 't', '\0', 'z', 'T', 'X', 't', '\0', 'i', 'T', 'X', 't', '\0',
                                      'i', 'C', 'C', 'P', '\0', 's', 'P', 'L', 'T', '\0', 'e', 'X', 'I', 'f', '\0'};
constexpr int IgnoredChunkCount = 6;

struct PngSource {
    PictureBytes* Data = nullptr;
    std::size_t Offset = 0;
    bool Truncated = false;
    bool TooLarge = false;
    bool OutOfMemory = false;
};

void ReadFromSource(png_structp png, png_bytep out, std::size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->Data->Size() - source->Offset < count ||
        !source->Data->Ensure(source->Offset, source->Offset + count)) {
        source->Truncated = true;
        png_error(png, "truncated");
    }
    std::memcpy(out, source->Data->Data() + source->Offset, count);
    source->Offset += count;
}

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
    // libpng's own allocations report their failure with this message.
    if (auto* source = static_cast<PngSource*>(png_get_io_ptr(png)); source != nullptr) {
        source->OutOfMemory = std::strcmp(message, "Out of memory") == 0;
    }
    png_longjmp(png, 1);
}

void OnWarning(png_structp /*png*/, png_const_charp /*message*/) {}

struct PngWork {
    explicit PngWork(RowFeed& feed) : Feed(feed) {}
    PngSource Source;
    RowFeed& Feed;
};

// Holds no object with a destructor: libpng leaves it by longjmp. Everything that must survive lives in `work`.
bool RunLibpng(png_structp png, png_infop info, PngWork& work) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_read_fn(png, &work.Source, ReadFromSource);
    png_set_chunk_malloc_max(png, MaxChunkBytes);
    png_set_chunk_cache_max(png, MaxCachedChunks);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, IgnoredChunks, IgnoredChunkCount);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (auto error = CheckPictureSize(width, height)) {
        work.Source.TooLarge = *error == DecodeError::TooLarge;
        return false;
    }
    const int colourType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    // Deflate makes at most MaxDeflateRatio bytes of a byte: a file too short for its rows, however well
    // compressed, is refused before the picture's memory is taken (a header alone could claim half a GiB).
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(width) * height * png_get_channels(png, info) *
                                     static_cast<std::uint64_t>(bitDepth) / 8;
    if ((work.Source.Data->Size() - work.Source.Offset) * MaxDeflateRatio < pixelBytes) {
        work.Source.Truncated = true;
        return false;
    }
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0) {
        if (bitDepth < 8) {
            png_set_expand_gray_1_2_4_to_8(png);
        }
        png_set_gray_to_rgb(png);
    }
    if (bitDepth == 16) {
        png_set_scale_16(png);  // rounds; stripping would truncate
    }
    // With a fourth byte after red, green and blue, libpng lays each pixel out as a ColourValue once that byte
    // is cleared, so rows are read straight into the picture; pictures with alpha have their four already.
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 4 ||
        png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * sizeof(ColourValue)) {
        return false;
    }
    work.Feed.SizeUncleared(passes == 1 ? Variant::Png : Variant::PngInterlaced, static_cast<std::int32_t>(width),
                            static_cast<std::int32_t>(height));
    const auto row = [&](png_uint_32 y) { return work.Feed.Row(static_cast<std::int32_t>(y)); };
    // The filler is already zero; only alpha that the picture itself carries needs clearing.
    const bool alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0;
    const auto clearAlpha = [&](png_uint_32 y) {
        if (alpha) {
            DropAlpha(row(y), width);
        }
    };
    if (passes == 1) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, reinterpret_cast<png_bytep>(row(y)), nullptr);
            clearAlpha(y);
            if (!work.Feed.Upto(static_cast<std::int32_t>(y + 1))) {
                return false;  // the feed remembers the stop
            }
        }
    } else {
        // Each pass writes only its own pixels of a row, and by the last pass every pixel has been written.
        for (int pass = 0; pass < passes; ++pass) {
            for (png_uint_32 y = 0; y < height; ++y) {
                png_read_row(png, reinterpret_cast<png_bytep>(row(y)), nullptr);
            }
        }
        for (png_uint_32 y = 0; y < height; ++y) {
            clearAlpha(y);
        }
    }
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

std::optional<DecodeError> decode_detail::DecodePng(PictureBytes& bytes, RowFeed& feed) {
    if (!bytes.Ensure(0, SignatureBytes) || png_sig_cmp(bytes.Data(), 0, SignatureBytes) != 0) {
        return DecodeError::NotRecognised;
    }
    PngWork work(feed);
    work.Source.Data = &bytes;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (png == nullptr) {
        // libpng refuses to start when the library the program runs with is not the one it was built with.
        const bool sameLibrary = png_access_version_number() / 100 == PNG_LIBPNG_VER / 100;
        return sameLibrary ? DecodeError::OutOfMemory : DecodeError::CannotRead;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return DecodeError::OutOfMemory;
    }
    bool done = false;
    try {
        done = RunLibpng(png, info, work);
    } catch (...) {
        // A picture too large for the memory left: libpng's state must not leak with it.
        png_destroy_read_struct(&png, &info, nullptr);
        throw;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (done) {
        return std::nullopt;
    }
    if (work.Source.TooLarge) {
        return DecodeError::TooLarge;
    }
    if (work.Source.OutOfMemory) {
        return DecodeError::OutOfMemory;
    }
    return work.Source.Truncated ? DecodeError::Truncated : DecodeError::Corrupt;
}

}  // namespace clipmill
