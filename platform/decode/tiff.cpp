// TIFF and BigTIFF through libtiff's RGBA reader: strips and tiles, the compressions libtiff was built with,
// RGB, RGBA, palette, greyscale, CMYK and YCbCr, all eight orientations. Only the first picture of a multi-page
// file is read.

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/decode/decode_internal.h"

namespace clipmill {

namespace {

using namespace decode_detail;

// Bounds each of libtiff's own allocations (strip buffers, tag arrays) with room for a single-strip picture at
// the size limits.
constexpr tmsize_t MaxLibtiffAllocation = 640LL * 1024 * 1024;

struct TiffSource {
    PictureBytes* Data = nullptr;
    std::uint64_t Offset = 0;
    bool Shortened = false;  // the file no longer held bytes it held when it was opened
};

tmsize_t ReadProc(thandle_t handle, void* out, tmsize_t size) {
    auto* source = static_cast<TiffSource*>(handle);
    if (size <= 0 || source->Offset >= source->Data->Size()) {
        return 0;
    }
    const std::uint64_t count =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(size), source->Data->Size() - source->Offset);
    if (!source->Data->Ensure(source->Offset, source->Offset + count)) {
        source->Shortened = true;
        return 0;
    }
    std::memcpy(out, source->Data->Data() + source->Offset, count);
    source->Offset += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t WriteProc(thandle_t /*handle*/, void* /*data*/, tmsize_t /*size*/) { return 0; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<TiffSource*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = source->Offset;
    } else if (whence == SEEK_END) {
        base = source->Data->Size();
    }
    if (offset > UINT64_MAX - base) {
        return static_cast<toff_t>(-1);
    }
    source->Offset = base + offset;
    return source->Offset;
}

int CloseProc(thandle_t /*handle*/) { return 0; }

toff_t SizeProc(thandle_t handle) { return static_cast<TiffSource*>(handle)->Data->Size(); }

// Bytes already in memory (a file small enough to be read by the first read, or bytes that never were a file):
// libtiff reads strips in place instead of copying them. Bytes still to be read go through ReadProc, which reads
// them from the file first.
int MapProc(thandle_t handle, void** base, toff_t* size) {
    auto* source = static_cast<TiffSource*>(handle);
    if (!source->Data->AllRead()) {
        return 0;
    }
    *base = const_cast<std::uint8_t*>(source->Data->Data());
    *size = source->Data->Size();
    return 1;
}

void UnmapProc(thandle_t /*handle*/, void* /*base*/, toff_t /*size*/) {}

// Claims every message of this handle, so that nothing reaches the terminal.
int OnMessage(TIFF* /*tif*/, void* /*user*/, const char* /*module*/, const char* /*format*/, va_list /*args*/) {
    return 1;
}

// libtiff reports an allocation that failed only in its message, in one of these words.
int OnError(TIFF* /*tif*/, void* user, const char* /*module*/, const char* format, va_list /*args*/) {
    constexpr std::array<std::string_view, 6> Shortage = {"Out of memory",          "No space for",
                                                          "Not enough memory",      "Failed to allocate memory",
                                                          "cannot allocate memory", "Unable to allocate memory"};
    const std::string_view message = format == nullptr ? std::string_view() : std::string_view(format);
    for (std::string_view words : Shortage) {
        if (message.find(words) != std::string_view::npos) {
            *static_cast<bool*>(user) = true;
        }
    }
    return 1;
}

// Whether the first directory, which libtiff needs to open the file, lies past the file's end: writers put it
// after the pixels, so a file cut short loses it first.
bool FirstDirectoryPastEnd(PictureBytes& bytes) {
    constexpr std::size_t BigHeaderBytes = 16;
    if (!bytes.Ensure(0, std::min(bytes.Size(), BigHeaderBytes))) {
        return false;
    }
    const std::uint8_t* p = bytes.Data();
    const bool little = p[0] == 'I';
    const auto read = [&](std::size_t at, std::size_t count) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t byte = p[at + i];
            value |= little ? byte << (8 * i) : byte << (8 * (count - 1 - i));
        }
        return value;
    };
    const bool big = read(2, 2) == 43;
    if (big && bytes.Size() < BigHeaderBytes) {
        return true;
    }
    const std::uint64_t first = big ? read(8, 8) : read(4, 4);
    const std::uint64_t countBytes = big ? 8 : 2;  // the directory's first field, its number of entries
    return first > bytes.Size() || countBytes > bytes.Size() - first;
}

// Whether a strip or tile declares bytes past the end of the file, which then was cut short.
bool StrilesPastEnd(TIFF* tif, std::uint64_t fileBytes) {
    const std::uint32_t pieces = TIFFIsTiled(tif) != 0 ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    for (std::uint32_t i = 0; i < pieces; ++i) {
        const std::uint64_t offset = TIFFGetStrileOffset(tif, i);
        const std::uint64_t count = TIFFGetStrileByteCount(tif, i);
        if (offset > fileBytes || count > fileBytes - offset) {
            return true;
        }
    }
    return false;
}

bool HasTiffSignature(PictureBytes& source) {
    if (!source.Ensure(0, 4)) {
        return false;
    }
    const Bytes bytes(source.Data(), 4);
    const bool little = bytes[0] == 'I' && bytes[1] == 'I' && (bytes[2] == 42 || bytes[2] == 43) && bytes[3] == 0;
    const bool big = bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && (bytes[3] == 42 || bytes[3] == 43);
    return little || big;
}

void SilenceGlobalHandlers() {
    // Some libtiff paths report through the process-wide handlers, which print to stderr by default.
    static const bool silenced = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)silenced;
}

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// libtiff's RGBA reader premultiplies unassociated alpha; calling it associated makes the reader copy the stored
// colour unchanged, which is what we want since alpha is dropped anyway.
void TreatAlphaAsAssociated(TIFF* tif) {
    std::uint16_t count = 0;
    std::uint16_t* kinds = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) != 1 || count == 0 || kinds == nullptr) {
        return;
    }
    std::vector<std::uint16_t> changed(kinds, kinds + count);
    bool any = false;
    for (std::uint16_t& kind : changed) {
        if (kind == EXTRASAMPLE_UNASSALPHA) {
            kind = EXTRASAMPLE_ASSOCALPHA;
            any = true;
        }
    }
    if (any) {
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, count, changed.data());
    }
}

// Whether the file can hold the picture it declares, checked before the picture is allocated: every strip or
// tile must start inside the file, and uncompressed strips must cover the picture (all but the last strip's worth,
// which some writers cut short).
bool DataCanCoverPicture(TIFF* tif, std::uint64_t fileBytes, std::uint32_t height) {
    const bool tiled = TIFFIsTiled(tif) != 0;
    const std::uint32_t pieces = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < pieces; ++i) {
        const std::uint64_t offset = TIFFGetStrileOffset(tif, i);
        const std::uint64_t count = TIFFGetStrileByteCount(tif, i);
        if (count > 0 && offset >= fileBytes) {
            return false;
        }
        total += std::min(count, fileBytes);
    }
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_NONE || tiled) {
        return true;
    }
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const std::uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    const std::uint64_t needed = TIFFScanlineSize64(tif) * height * planes;
    return total + TIFFStripSize64(tif) >= needed;
}

// Turns a row-major picture of width x height into its transpose (height x width) in place, following each
// cycle of the permutation once: a copy of a picture at the size limits would double the memory it holds.
void TransposeInPlace(PixelStore& pixels, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t count = static_cast<std::uint64_t>(width) * height;
    std::vector<bool> moved(count, false);
    for (std::uint64_t start = 0; start < count; ++start) {
        if (moved[start]) {
            continue;
        }
        // The pixel that belongs at `at` in the transpose is the one at (column at / height, row at % height).
        const ColourValue first = pixels[start];
        std::uint64_t at = start;
        while (true) {
            moved[at] = true;
            const std::uint64_t from = (at % height) * width + at / height;
            if (from == start) {
                pixels[at] = first;
                break;
            }
            pixels[at] = pixels[from];
            at = from;
        }
    }
}

// Turns the pixels, read in the order the file stores them, into the picture as viewers show it: orientations
// 5 to 8 store the picture's columns as rows (a transpose), and each orientation may mirror either way.
void ApplyOrientation(Picture& picture, int orientation) {
    const bool transpose = orientation >= ORIENTATION_LEFTTOP && orientation <= ORIENTATION_LEFTBOT;
    const bool mirror = orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT ||
                        orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_RIGHTBOT;
    const bool flip = orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT ||
                      orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
    if (transpose) {
        TransposeInPlace(picture.Pixels, static_cast<std::uint32_t>(picture.Width),
                         static_cast<std::uint32_t>(picture.Height));
        std::swap(picture.Width, picture.Height);
    }
    const auto width = static_cast<std::size_t>(picture.Width);
    const auto height = static_cast<std::size_t>(picture.Height);
    ColourValue* pixels = picture.Pixels.data();
    if (mirror) {
        for (std::size_t y = 0; y < height; ++y) {
            std::reverse(pixels + y * width, pixels + (y + 1) * width);
        }
    }
    if (flip) {
        for (std::size_t y = 0; y < height / 2; ++y) {
            std::swap_ranges(pixels + y * width, pixels + (y + 1) * width, pixels + (height - 1 - y) * width);
        }
    }
}

// Releases what the RGBA reader set up, however the read ends (a picture too large for memory throws).
struct ReaderEnd {
    explicit ReaderEnd(TIFFRGBAImage* reader) : Reader(reader) {}
    TIFFRGBAImage* Reader;
    ReaderEnd(const ReaderEnd&) = delete;
    ReaderEnd& operator=(const ReaderEnd&) = delete;
    ~ReaderEnd() { TIFFRGBAImageEnd(Reader); }
};

// The rows of the first band, small for a census that stops early. libtiff decodes a strip from its start only as
// far as the rows asked for, so the band may end inside a strip, whose first rows are then decoded twice; a tile
// is always decoded whole, so a band of tiles is whole tiles, at least a few dozen rows.
std::uint32_t BandRows(TIFF* tif, std::uint32_t width, std::uint32_t height) {
    constexpr std::uint32_t FewestStripRows = 16;
    constexpr std::uint32_t FewestTileRows = 64;
    // A small picture is read in one call: the reader's set-up for a second call would cost more than a refusal
    // could save.
    constexpr std::uint64_t WholeInOneCall = 2U * 1024 * 1024;
    const bool tiled = TIFFIsTiled(tif) != 0;
    std::uint32_t piece = height;
    if (tiled) {
        TIFFGetFieldDefaulted(tif, TIFFTAG_TILELENGTH, &piece);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &piece);
    }
    if (piece == 0 || piece >= height || std::uint64_t{height} * width <= WholeInOneCall) {
        return height;
    }
    if (!tiled) {
        return std::min(FewestStripRows, height);
    }
    const std::uint32_t pieces = (FewestTileRows + piece - 1) / piece;
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(pieces) * piece, height);
}

}  // namespace

std::optional<DecodeError> decode_detail::DecodeTiff(PictureBytes& bytes, RowFeed& feed) {
    if (!HasTiffSignature(bytes)) {
        return DecodeError::NotRecognised;
    }
    SilenceGlobalHandlers();
    TiffSource source{&bytes};
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options) {
        return DecodeError::OutOfMemory;
    }
    bool outOfMemory = false;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), MaxLibtiffAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &outOfMemory);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnMessage, nullptr);
    const auto open = [&] {
        source.Offset = 0;
        return std::unique_ptr<TIFF, TiffCloser>(TIFFClientOpenExt("memory", "r", &source, ReadProc, WriteProc,
                                                                   SeekProc, CloseProc, SizeProc, MapProc, UnmapProc,
                                                                   options.get()));
    };
    // The reason for a decode that failed once libtiff has the file: the file's end where data was due, memory
    // libtiff could not have, or content it could not make sense of.
    const auto failure = [&](TIFF* opened) {
        if (outOfMemory) {
            return DecodeError::OutOfMemory;
        }
        const bool cutShort = source.Shortened ||
                              (opened != nullptr ? StrilesPastEnd(opened, bytes.Size()) : FirstDirectoryPastEnd(bytes));
        return cutShort ? DecodeError::Truncated : DecodeError::Corrupt;
    };
    std::unique_ptr<TIFF, TiffCloser> tif = open();
    if (!tif) {
        return bytes.Size() < 16 ? DecodeError::Truncated : failure(nullptr);
    }
    // libtiff refuses an uncompressed tile read through ReadProc unless its read buffer happens to have the tile's
    // size, but reads it well in place: such a picture is read whole and opened again, mapped.
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    if (!bytes.AllRead() && TIFFIsTiled(tif.get()) != 0 && compression == COMPRESSION_NONE) {
        tif.reset();
        if (!bytes.EnsureAll()) {
            return DecodeError::Truncated;
        }
        tif = open();
        if (!tif) {
            return failure(nullptr);
        }
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) != 1) {
        return DecodeError::Corrupt;
    }
    if (auto error = CheckPictureSize(width, height)) {
        return error;
    }
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    if (sampleFormat != SAMPLEFORMAT_UINT && sampleFormat != SAMPLEFORMAT_VOID) {
        return DecodeError::UnsupportedVariant;  // the RGBA reader would take signed samples for unsigned ones
    }
    std::uint16_t bits = 1;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    // What the RGBA reader converts: colour in 8 or 16 bits (CMYK in 8), grey and palette in 1 to 16.
    const bool colour = photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_SEPARATED;
    if ((bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) || (colour && bits < 8) ||
        (photometric == PHOTOMETRIC_SEPARATED && bits != 8)) {
        return DecodeError::UnsupportedVariant;
    }
    TreatAlphaAsAssociated(tif.get());
    char message[1024] = {};
    if (TIFFRGBAImageOK(tif.get(), message) != 1) {
        return DecodeError::UnsupportedVariant;
    }
    if (!DataCanCoverPicture(tif.get(), bytes.Size(), height)) {
        return DecodeError::Truncated;
    }
    // libtiff's reader flips for orientations 1 to 4 but never transposes for 5 to 8; asking for the file's own
    // orientation gives the pixels as stored, and ApplyOrientation does all eight alike.
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) {
        orientation = ORIENTATION_TOPLEFT;
    }
    TIFFRGBAImage reader{};
    if (TIFFRGBAImageBegin(&reader, tif.get(), /*stop_on_error=*/1, message) != 1) {
        return failure(tif.get());  // a variant it takes, yet content it cannot set up for
    }
    const ReaderEnd readerEnd{&reader};
    reader.req_orientation = orientation;
    const bool rowsAreFinal = orientation == ORIENTATION_TOPLEFT;
    const bool tiledInMemory = TIFFIsTiled(tif.get()) != 0 && compression == COMPRESSION_NONE;
    const Variant variant = tiledInMemory
                                ? (rowsAreFinal ? Variant::TiffUncompressedTiles : Variant::TiffUncompressedTilesTurned)
                                : (rowsAreFinal ? Variant::Tiff : Variant::TiffTurned);
    feed.SizeUncleared(variant, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    Picture& picture = feed.ThePicture();
    // Read in bands of whole strips or tiles, each cleared of alpha and counted as soon as it is read, so that a
    // census that stops early spares the rest of the file. Rows stored in the order viewers
    // show them are final as soon as they are read; the other orientations are turned once the picture is whole.
    // Each call of the reader sets up and clears a buffer of its own, so after a first band, small for a census that
    // stops early, the rest of the picture is read in one call rather than in more bands, each paying that again.
    std::uint64_t band = BandRows(tif.get(), width, height);
    bool read = true;
    for (std::uint32_t top = 0, rows = 0; top < height && read; top += rows, band = height) {
        rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(band, height - top));
        ColourValue* pixels = picture.Pixels.data() + static_cast<std::size_t>(top) * width;
        reader.row_offset = static_cast<int>(top);
        reader.col_offset = 0;
        // Recoverable complaints (a fax line of the wrong length) come through the error handler too, so only the
        // reader's own verdict counts.
        read = TIFFRGBAImageGet(&reader, pixels, width, rows) == 1;
        if (read) {
            for (std::uint32_t r = 0; r < rows; ++r) {
                DropAlpha(pixels + static_cast<std::size_t>(r) * width, width);
            }
            if (rowsAreFinal && !feed.Upto(static_cast<std::int32_t>(top + rows))) {
                return DecodeError::Stopped;
            }
        }
    }
    if (!read) {
        return failure(tif.get());
    }
    ApplyOrientation(picture, orientation);
    return std::nullopt;
}

}  // namespace clipmill
