// libtiff and libjpeg for clipmill-export, each loaded the first time a picture with its format's signature
// reaches its decoder. Linked as usual, they (libtiff with the seven codec libraries it needs, one of them C++)
// are mapped and relocated at every start of the program, although most pictures given to it are neither TIFF
// nor JPEG (the README's performance section gives what that costs). These definitions stand in for the library
// functions the decoders call; clipmill-export links neither library, so a function a decoder starts using
// without a definition here is a link error, not a silent return of the cost.

#include <dlfcn.h>

#include <csetjmp>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <tuple>

// After <cstdio> and <cstddef>: jpeglib.h uses FILE and size_t without declaring them.
#include <jpeglib.h>
// After jpeglib.h, which it extends.
#include <jerror.h>
#include <tiffio.h>
#include <tiffvers.h>

#include "cli/export_command.h"

#if !defined(CLIPMILL_LIBTIFF_SONAME) || !defined(CLIPMILL_LIBJPEG_SONAME)
#error "CLIPMILL_LIBTIFF_SONAME and CLIPMILL_LIBJPEG_SONAME name the libraries to load, as the build found them"
#endif

namespace {

// The package depends on both libraries, so this is a broken installation, not a damaged picture: say so, with an
// exit code of its own.
[[noreturn]] void Unavailable(const char* library, const char* why) {
    std::fprintf(stderr, "clipmill-export: this picture needs %s, which cannot be loaded: %s\n", library,
                 why != nullptr ? why : "unknown reason");
    std::exit(clipmill::ExportLibraryUnavailable);
}

// Why the loaded library cannot serve the calls below, or nullptr when it can.
using Mismatch = const char* (*)(void* handle);

// libtiff adds functions within one soname (the open options came with 4.5.0): one older than the headers the
// program was built with may lack some, or behave as they do not say.
const char* LibtiffMismatch(void* handle) {
    auto* version = reinterpret_cast<decltype(&TIFFGetVersion)>(dlsym(handle, "TIFFGetVersion"));
    int major = 0;
    int minor = 0;
    int micro = 0;
    if (version == nullptr || std::sscanf(version(), "LIBTIFF, Version %d.%d.%d", &major, &minor, &micro) != 3) {
        return "it does not say which version it is";
    }
    if (std::tie(major, minor, micro) <
        std::make_tuple(TIFFLIB_MAJOR_VERSION, TIFFLIB_MINOR_VERSION, TIFFLIB_MICRO_VERSION)) {
        static char why[96];
        std::snprintf(why, sizeof why, "it is version %d.%d.%d, older than the %d.%d.%d it was built for", major, minor,
                      micro, TIFFLIB_MAJOR_VERSION, TIFFLIB_MINOR_VERSION, TIFFLIB_MICRO_VERSION);
        return why;
    }
    return nullptr;
}

struct JpegProbe {
    jpeg_error_mgr Errors;
    std::jmp_buf Jump;
};

[[noreturn]] void JpegProbeFailed(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegProbe*>(cinfo->err)->Jump, 1);  // NOLINT(cert-err52-cpp): libjpeg's own way
}

// libjpeg checks its version and the size of its decoder's state when a decoder is created; asked once here, so that
// a library built for another version is refused as such rather than every JPEG as damaged.
const char* LibjpegMismatch(void* handle) {
    auto* standardErrors = reinterpret_cast<decltype(&jpeg_std_error)>(dlsym(handle, "jpeg_std_error"));
    auto* create = reinterpret_cast<decltype(&jpeg_CreateDecompress)>(dlsym(handle, "jpeg_CreateDecompress"));
    auto* destroy = reinterpret_cast<decltype(&jpeg_destroy_decompress)>(dlsym(handle, "jpeg_destroy_decompress"));
    if (standardErrors == nullptr || create == nullptr || destroy == nullptr) {
        return "it lacks the functions of a JPEG decoder";
    }
    static jpeg_decompress_struct cinfo;
    static JpegProbe probe;
    cinfo.err = standardErrors(&probe.Errors);
    probe.Errors.error_exit = JpegProbeFailed;
    if (setjmp(probe.Jump) != 0) {
        const int code = probe.Errors.msg_code;
        if (code == JERR_BAD_LIB_VERSION || code == JERR_BAD_STRUCT_SIZE) {
            static char why[JMSG_LENGTH_MAX];
            probe.Errors.format_message(reinterpret_cast<j_common_ptr>(&cinfo), why);
            return why;
        }
        // Any other failure (memory) is the decoder's to meet again and report.
    } else {
        create(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
    }
    destroy(&cinfo);
    return nullptr;
}

void* Load(const char* soname, Mismatch check) {
    void* loaded = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (loaded == nullptr) {
        Unavailable(soname, dlerror());
    }
    if (const char* why = check(loaded)) {
        Unavailable(soname, why);
    }
    return loaded;
}

// Each loaded on its first use.
struct Libtiff {
    static constexpr const char* Soname = CLIPMILL_LIBTIFF_SONAME;
    static void* Handle() {
        static void* const handle = Load(Soname, LibtiffMismatch);
        return handle;
    }
};
struct Libjpeg {
    static constexpr const char* Soname = CLIPMILL_LIBJPEG_SONAME;
    static void* Handle() {
        static void* const handle = Load(Soname, LibjpegMismatch);
        return handle;
    }
};

// The library's own definition of `name`, whose type the declaration in the library's header gives.
template <typename Function, typename From>
Function* Real(const char* name) {
    void* symbol = dlsym(From::Handle(), name);
    if (symbol == nullptr) {
        Unavailable(From::Soname, dlerror());
    }
    return reinterpret_cast<Function*>(symbol);
}

}  // namespace

// Looked up once per function, on its first call.
#define CLIPMILL_REAL(library, name) static auto* const real = Real<decltype(name), library>(#name)

extern "C" {

// libtiff

TIFFErrorHandler TIFFSetErrorHandler(TIFFErrorHandler handler) {
    CLIPMILL_REAL(Libtiff, TIFFSetErrorHandler);
    return real(handler);
}

TIFFErrorHandler TIFFSetWarningHandler(TIFFErrorHandler handler) {
    CLIPMILL_REAL(Libtiff, TIFFSetWarningHandler);
    return real(handler);
}

TIFFOpenOptions* TIFFOpenOptionsAlloc(void) {
    CLIPMILL_REAL(Libtiff, TIFFOpenOptionsAlloc);
    return real();
}

void TIFFOpenOptionsFree(TIFFOpenOptions* options) {
    CLIPMILL_REAL(Libtiff, TIFFOpenOptionsFree);
    real(options);
}

void TIFFOpenOptionsSetMaxSingleMemAlloc(TIFFOpenOptions* options, tmsize_t bytes) {
    CLIPMILL_REAL(Libtiff, TIFFOpenOptionsSetMaxSingleMemAlloc);
    real(options, bytes);
}

void TIFFOpenOptionsSetErrorHandlerExtR(TIFFOpenOptions* options, TIFFErrorHandlerExtR handler, void* user) {
    CLIPMILL_REAL(Libtiff, TIFFOpenOptionsSetErrorHandlerExtR);
    real(options, handler, user);
}

void TIFFOpenOptionsSetWarningHandlerExtR(TIFFOpenOptions* options, TIFFErrorHandlerExtR handler, void* user) {
    CLIPMILL_REAL(Libtiff, TIFFOpenOptionsSetWarningHandlerExtR);
    real(options, handler, user);
}

TIFF* TIFFClientOpenExt(const char* name, const char* mode, thandle_t handle, TIFFReadWriteProc read,
                        TIFFReadWriteProc write, TIFFSeekProc seek, TIFFCloseProc close, TIFFSizeProc size,
                        TIFFMapFileProc map, TIFFUnmapFileProc unmap, TIFFOpenOptions* options) {
    CLIPMILL_REAL(Libtiff, TIFFClientOpenExt);
    return real(name, mode, handle, read, write, seek, close, size, map, unmap, options);
}

void TIFFClose(TIFF* tif) {
    CLIPMILL_REAL(Libtiff, TIFFClose);
    real(tif);
}

// The variadic three pass their arguments on as libtiff's own do, through the va_list forms; va_start has to be in
// the variadic function itself, hence one macro for the three bodies.
#define CLIPMILL_FORWARD_TAG_ARGUMENTS(name, vaListForm) \
    int name(TIFF* tif, uint32_t tag, ...) {             \
        CLIPMILL_REAL(Libtiff, vaListForm);              \
        va_list arguments;                               \
        va_start(arguments, tag);                        \
        const int result = real(tif, tag, arguments);    \
        va_end(arguments);                               \
        return result;                                   \
    }
CLIPMILL_FORWARD_TAG_ARGUMENTS(TIFFGetField, TIFFVGetField)
CLIPMILL_FORWARD_TAG_ARGUMENTS(TIFFGetFieldDefaulted, TIFFVGetFieldDefaulted)
CLIPMILL_FORWARD_TAG_ARGUMENTS(TIFFSetField, TIFFVSetField)

int TIFFIsTiled(TIFF* tif) {
    CLIPMILL_REAL(Libtiff, TIFFIsTiled);
    return real(tif);
}

uint32_t TIFFNumberOfStrips(TIFF* tif) {
    CLIPMILL_REAL(Libtiff, TIFFNumberOfStrips);
    return real(tif);
}

uint32_t TIFFNumberOfTiles(TIFF* tif) {
    CLIPMILL_REAL(Libtiff, TIFFNumberOfTiles);
    return real(tif);
}

uint64_t TIFFGetStrileOffset(TIFF* tif, uint32_t strile) {
    CLIPMILL_REAL(Libtiff, TIFFGetStrileOffset);
    return real(tif, strile);
}

uint64_t TIFFGetStrileByteCount(TIFF* tif, uint32_t strile) {
    CLIPMILL_REAL(Libtiff, TIFFGetStrileByteCount);
    return real(tif, strile);
}

uint64_t TIFFScanlineSize64(TIFF* tif) {
    CLIPMILL_REAL(Libtiff, TIFFScanlineSize64);
    return real(tif);
}

uint64_t TIFFStripSize64(TIFF* tif) {
    CLIPMILL_REAL(Libtiff, TIFFStripSize64);
    return real(tif);
}

int TIFFRGBAImageOK(TIFF* tif, char message[1024]) {
    CLIPMILL_REAL(Libtiff, TIFFRGBAImageOK);
    return real(tif, message);
}

int TIFFRGBAImageBegin(TIFFRGBAImage* image, TIFF* tif, int stopOnError, char message[1024]) {
    CLIPMILL_REAL(Libtiff, TIFFRGBAImageBegin);
    return real(image, tif, stopOnError, message);
}

int TIFFRGBAImageGet(TIFFRGBAImage* image, uint32_t* raster, uint32_t width, uint32_t height) {
    CLIPMILL_REAL(Libtiff, TIFFRGBAImageGet);
    return real(image, raster, width, height);
}

void TIFFRGBAImageEnd(TIFFRGBAImage* image) {
    CLIPMILL_REAL(Libtiff, TIFFRGBAImageEnd);
    real(image);
}

// libjpeg. Its errors end in a longjmp out of the library through these, which hold nothing to destroy.
jpeg_error_mgr* jpeg_std_error(jpeg_error_mgr* errors) {
    CLIPMILL_REAL(Libjpeg, jpeg_std_error);
    return real(errors);
}

void jpeg_CreateDecompress(j_decompress_ptr cinfo, int version, size_t structSize) {
    CLIPMILL_REAL(Libjpeg, jpeg_CreateDecompress);
    real(cinfo, version, structSize);
}

void jpeg_destroy_decompress(j_decompress_ptr cinfo) {
    CLIPMILL_REAL(Libjpeg, jpeg_destroy_decompress);
    real(cinfo);
}

void jpeg_mem_src(j_decompress_ptr cinfo, const unsigned char* buffer, unsigned long size) {
    CLIPMILL_REAL(Libjpeg, jpeg_mem_src);
    real(cinfo, buffer, size);
}

int jpeg_read_header(j_decompress_ptr cinfo, boolean requireImage) {
    CLIPMILL_REAL(Libjpeg, jpeg_read_header);
    return real(cinfo, requireImage);
}

boolean jpeg_start_decompress(j_decompress_ptr cinfo) {
    CLIPMILL_REAL(Libjpeg, jpeg_start_decompress);
    return real(cinfo);
}

JDIMENSION jpeg_read_scanlines(j_decompress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION maxLines) {
    CLIPMILL_REAL(Libjpeg, jpeg_read_scanlines);
    return real(cinfo, scanlines, maxLines);
}

}  // extern "C"
