// JPEG through libjpeg(-turbo): baseline, progressive, arithmetic, greyscale, CMYK and YCCK converted to RGB.

// jpeglib.h uses FILE and size_t without including their headers.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <csetjmp>
#include <cstring>
#include <memory>

#include "platform/decode/decode_internal.h"

namespace clipmill {

namespace {

using namespace decode_detail;

// libjpeg keeps the whole coefficient set of a progressive picture; this bounds it with room for the largest
// picture the limits allow.
constexpr long MaxLibjpegMemory = 1024L * 1024 * 1024;
// Each progressive scan walks the whole coefficient set, so thousands of tiny scans cost quadratic time.
constexpr int MaxScans = 500;
// A progressive scan walks every block of the components it covers however little data it holds (an end-of-band
// run of 32767 blocks takes two bytes), so the decoding work a file asks for is its scans' blocks added up, and a
// file far under a megabyte can ask for minutes. This allows six passes over three full-resolution components of
// the largest picture, well under a second of scans; libjpeg's own progression takes under five.
constexpr std::uint64_t BlockSamples = DCTSIZE2;
constexpr std::uint64_t BudgetPasses = 6;
constexpr std::uint64_t ColourComponents = 3;
constexpr std::uint64_t MaxScanBlocks =
    BudgetPasses * ColourComponents * (static_cast<std::uint64_t>(MaxPicturePixels) / BlockSamples);
// Past this many recoverable data warnings the data is garbage, and decoding it on is only lost time.
constexpr int MaxWarnings = 100;
constexpr int RgbxBytes = 4;
constexpr int CmykBytes = 4;
// libjpeg-turbo's x86 SIMD code writes rows into aligned memory with stores that bypass the cache: given the
// picture's rows, the census and the clearing of the fourth byte would then read every row back from memory, so
// there each row comes out in a buffer that stays in cache and is copied into the picture. Elsewhere (WebAssembly
// among them) its stores are ordinary ones and the rows go straight into the picture, without the copy.
#if defined(__x86_64__) || defined(__i386__)
constexpr bool RgbxThroughBuffer = true;
#else
constexpr bool RgbxThroughBuffer = false;
#endif
constexpr int ByteMax = 255;

struct ErrorManager {
    jpeg_error_mgr Base;
    std::jmp_buf Jump;
    DecodeError Error = DecodeError::Corrupt;
    int Warnings = 0;
};

struct ProgressManager {
    jpeg_progress_mgr Base;
    ErrorManager* Errors = nullptr;
    int CountedScan = 0;           // the last scan whose blocks are in ScanBlocks
    std::uint64_t ScanBlocks = 0;  // blocks of the scans read so far
};

DecodeError ErrorFor(int code) {
    switch (code) {
        case JERR_BAD_PRECISION:
        case JERR_SOF_UNSUPPORTED:
        case JERR_NOT_COMPILED:
        case JERR_CONVERSION_NOTIMPL:
        case JERR_ARITH_NOTIMPL:
            return DecodeError::UnsupportedVariant;
        case JERR_OUT_OF_MEMORY:
            return DecodeError::OutOfMemory;
        // The library the program runs with is not the one it was built with.
        case JERR_BAD_LIB_VERSION:
        case JERR_BAD_STRUCT_SIZE:
            return DecodeError::CannotRead;
        // Past MaxLibjpegMemory, which has room for any picture within the limits.
        case JERR_NO_BACKING_STORE:
        case JERR_IMAGE_TOO_BIG:
        case JERR_WIDTH_OVERFLOW:
            return DecodeError::TooLarge;
        case JERR_INPUT_EMPTY:
        case JERR_INPUT_EOF:
            return DecodeError::Truncated;
        default:
            return DecodeError::Corrupt;
    }
}

[[noreturn]] void OnError(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    errors->Error = ErrorFor(errors->Base.msg_code);
    std::longjmp(errors->Jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) {
        return;  // trace messages
    }
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    const int code = errors->Base.msg_code;
    // libjpeg would go on with grey padding or garbage here; a picture made of that is not the user's picture.
    if (code == JWRN_JPEG_EOF) {
        errors->Error = DecodeError::Truncated;
        std::longjmp(errors->Jump, 1);
    }
    if (code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || ++errors->Warnings > MaxWarnings) {
        errors->Error = DecodeError::Corrupt;
        std::longjmp(errors->Jump, 1);
    }
}

void OnOutputMessage(j_common_ptr /*cinfo*/) {}

std::uint64_t ComponentBlocks(const jpeg_component_info& component) {
    return static_cast<std::uint64_t>(component.width_in_blocks) * component.height_in_blocks;
}

// Called before each row of input is consumed, so a new scan is seen before any of its data.
void OnProgress(j_common_ptr cinfo) {
    auto* progress = reinterpret_cast<ProgressManager*>(cinfo->progress);
    auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number > MaxScans) {
        progress->Errors->Error = DecodeError::Corrupt;
        std::longjmp(progress->Errors->Jump, 1);
    }
    // The blocks of scans libjpeg really reads, in case the count taken from the scan headers before decoding
    // missed any.
    if (dinfo->input_scan_number != progress->CountedScan) {
        progress->CountedScan = dinfo->input_scan_number;
        for (int i = 0; i < dinfo->comps_in_scan; ++i) {
            progress->ScanBlocks += ComponentBlocks(*dinfo->cur_comp_info[i]);
        }
        if (progress->ScanBlocks > MaxScanBlocks) {
            progress->Errors->Error = DecodeError::TooLarge;
            std::longjmp(progress->Errors->Jump, 1);
        }
    }
}

constexpr std::uint8_t MarkerPrefix = 0xFF;
constexpr std::uint8_t StartOfScan = 0xDA;
constexpr std::uint8_t EndOfImage = 0xD9;
constexpr std::uint8_t FirstRestart = 0xD0;
constexpr std::uint8_t LastRestart = 0xD7;
constexpr std::uint8_t Temporary = 0x01;
constexpr std::size_t SegmentLengthBytes = 2;

// The blocks of every scan the file declares, added up from the scan headers once jpeg_read_header has laid out
// the components, so that a file asking for too much work is refused before any of it is done. Markers are found
// as libjpeg finds them: a 0xFF byte ends entropy-coded data unless a zero (stuffing), a restart marker or another
// 0xFF follows.
std::uint64_t DeclaredScanBlocks(Bytes bytes, const jpeg_decompress_struct& cinfo) {
    std::uint64_t blocks = 0;
    std::size_t at = 2;  // past the start-of-image marker
    const std::size_t size = bytes.size();
    while (at + 1 < size) {
        const void* found = std::memchr(bytes.data() + at, MarkerPrefix, size - at);
        if (found == nullptr) {
            break;
        }
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes.data()) + 1;
        if (at >= size) {
            break;
        }
        const std::uint8_t marker = bytes[at];
        if (marker == 0 || marker == MarkerPrefix || (marker >= FirstRestart && marker <= LastRestart) ||
            marker == Temporary) {
            continue;  // stuffing, fill, restart and standalone markers carry no segment
        }
        if (marker == EndOfImage || at + 1 + SegmentLengthBytes > size) {
            break;
        }
        const std::size_t length = (static_cast<std::size_t>(bytes[at + 1]) << 8) | bytes[at + 2];
        const std::size_t segment = at + 1;
        at = segment + length;
        if (marker != StartOfScan || length < 3 || at > size) {
            continue;
        }
        const int components = bytes[segment + 2];
        for (int i = 0; i < components && segment + 3 + 2 * static_cast<std::size_t>(i) < at; ++i) {
            const int id = bytes[segment + 3 + 2 * static_cast<std::size_t>(i)];
            for (int c = 0; c < cinfo.num_components; ++c) {
                if (cinfo.comp_info[c].component_id == id) {
                    blocks += ComponentBlocks(cinfo.comp_info[c]);
                    break;
                }
            }
        }
    }
    return blocks;
}

void ConvertCmykRow(const JSAMPLE* src, JDIMENSION width, bool inverted, ColourValue* out) {
    for (JDIMENSION x = 0; x < width; ++x, src += CmykBytes) {
        // Adobe writers store the inks inverted; then each sample is already "how much light is left".
        int c = src[0], m = src[1], y = src[2], k = src[3];
        if (!inverted) {
            c = ByteMax - c;
            m = ByteMax - m;
            y = ByteMax - y;
            k = ByteMax - k;
        }
        const int r = (c * k + ByteMax / 2) / ByteMax;
        const int g = (m * k + ByteMax / 2) / ByteMax;
        const int b = (y * k + ByteMax / 2) / ByteMax;
        out[x] = MakeColour(r, g, b);
    }
}

struct JpegWork {
    explicit JpegWork(RowFeed& feed) : Feed(feed) {}
    jpeg_decompress_struct Info{};
    ErrorManager Errors{};
    ProgressManager Progress{};
    std::unique_ptr<JSAMPLE[]> Row;
    RowFeed& Feed;
};

// Holds no object with a destructor: libjpeg leaves it by longjmp. Everything that must survive lives in `work`.
bool RunLibjpeg(Bytes bytes, JpegWork& work) {
    jpeg_decompress_struct& cinfo = work.Info;
    if (setjmp(work.Errors.Jump)) {
        return false;
    }
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        return false;
    }
    if (auto error = CheckPictureSize(cinfo.image_width, cinfo.image_height)) {
        work.Errors.Error = *error;
        return false;
    }
    if (DeclaredScanBlocks(bytes, cinfo) > MaxScanBlocks) {
        work.Errors.Error = DecodeError::TooLarge;
        return false;
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBX;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.mem->max_memory_to_use = MaxLibjpegMemory;
    jpeg_start_decompress(&cinfo);
    const JDIMENSION width = cinfo.output_width;
    const JDIMENSION height = cinfo.output_height;
    if (width != cinfo.image_width || height != cinfo.image_height || cinfo.output_components != RgbxBytes) {
        return false;
    }
    work.Feed.SizeUncleared(Variant::Jpeg, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    if (cmyk || RgbxThroughBuffer) {
        work.Row.reset(new JSAMPLE[static_cast<std::size_t>(width) * (cmyk ? CmykBytes : RgbxBytes)]);
    }
    while (cinfo.output_scanline < height) {
        ColourValue* out = work.Feed.Row(static_cast<std::int32_t>(cinfo.output_scanline));
        JSAMPROW row = work.Row ? work.Row.get() : reinterpret_cast<JSAMPROW>(out);
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
            work.Errors.Error = DecodeError::Truncated;
            return false;
        }
        if (cmyk) {
            ConvertCmykRow(row, width, cinfo.saw_Adobe_marker != 0, out);
        } else {
            // RGBX fills the fourth byte with 255; ColourValue keeps it zero.
            if (work.Row) {
                std::memcpy(out, row, static_cast<std::size_t>(width) * RgbxBytes);
            }
            DropAlpha(out, width);
        }
        if (!work.Feed.Upto(static_cast<std::int32_t>(cinfo.output_scanline))) {
            return false;  // the feed remembers the stop
        }
    }
    return true;
}

}  // namespace

std::optional<DecodeError> decode_detail::DecodeJpeg(PictureBytes& source, RowFeed& feed) {
    if (!source.Ensure(0, 3) || source.Data()[0] != 0xFF || source.Data()[1] != 0xD8 || source.Data()[2] != 0xFF) {
        return DecodeError::NotRecognised;
    }
    // The scans are measured over the whole file before any is decoded, so there is nothing to spare by reading
    // it as libjpeg goes.
    if (!source.EnsureAll()) {
        return DecodeError::Truncated;
    }
    const Bytes bytes(source.Data(), source.Size());
    auto work = std::make_unique<JpegWork>(feed);
    jpeg_decompress_struct& cinfo = work->Info;
    cinfo.err = jpeg_std_error(&work->Errors.Base);
    work->Errors.Base.error_exit = OnError;
    work->Errors.Base.emit_message = OnMessage;
    work->Errors.Base.output_message = OnOutputMessage;
    work->Progress.Base.progress_monitor = OnProgress;
    work->Progress.Errors = &work->Errors;
    if (setjmp(work->Errors.Jump)) {
        // Only jpeg_create_decompress can land here: out of memory, or a library that does not match.
        jpeg_destroy_decompress(&cinfo);
        return work->Errors.Error;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &work->Progress.Base;
    bool done = false;
    try {
        done = RunLibjpeg(bytes, *work);
    } catch (...) {
        // A picture too large for the memory left: libjpeg's pools must not leak with it.
        jpeg_destroy_decompress(&cinfo);
        throw;
    }
    jpeg_destroy_decompress(&cinfo);
    if (!done) {
        return work->Errors.Error;  // the feed makes it Stopped when the observer asked to stop
    }
    return std::nullopt;
}

}  // namespace clipmill
