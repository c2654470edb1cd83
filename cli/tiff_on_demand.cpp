// libtiff for clipmill-export, loaded the first time a picture with a TIFF signature reaches the TIFF decoder.
// Linked as usual, libtiff and the seven codec libraries it needs (one of them C++) are mapped and relocated at
// every start of the program, although most pictures given to it are not TIFF: that was 0.6 of the 4.8 MiB the
// program held before reading anything, and a millisecond of its start. These definitions stand in for
// the libtiff functions the decoder calls; clipmill-export does not link libtiff, so a function the decoder
// starts using without a definition here is a link error, not a silent return of the cost.

#include <dlfcn.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "cli/export_command.h"

#ifndef CLIPMILL_LIBTIFF_SONAME
#error "CLIPMILL_LIBTIFF_SONAME names the libtiff to load, as the build found it"
#endif

namespace {

// The package depends on libtiff, so this is a broken installation: say so rather than call the picture damaged.
[[noreturn]] void Unavailable(const char* why) {
    std::fprintf(stderr, "clipmill-export: TIFF pictures need %s, which cannot be loaded: %s\n",
                 CLIPMILL_LIBTIFF_SONAME, why != nullptr ? why : "unknown reason");
    std::exit(clipmill::ExportUndecodable);
}

void* Libtiff() {
    static void* const handle = [] {
        void* loaded = dlopen(CLIPMILL_LIBTIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (loaded == nullptr) {
            Unavailable(dlerror());
        }
        return loaded;
    }();
    return handle;
}

// The library's own definition of `name`, whose type the declaration in tiffio.h gives.
template <typename Function>
Function* Real(const char* name) {
    void* symbol = dlsym(Libtiff(), name);
    if (symbol == nullptr) {
        Unavailable(dlerror());
    }
    return reinterpret_cast<Function*>(symbol);
}

}  // namespace

// Looked up once per function, on its first call.
#define CLIPMILL_REAL(name) static auto* const real = Real<decltype(name)>(#name)

extern "C" {

TIFFErrorHandler TIFFSetErrorHandler(TIFFErrorHandler handler) {
    CLIPMILL_REAL(TIFFSetErrorHandler);
    return real(handler);
}

TIFFErrorHandler TIFFSetWarningHandler(TIFFErrorHandler handler) {
    CLIPMILL_REAL(TIFFSetWarningHandler);
    return real(handler);
}

TIFFOpenOptions* TIFFOpenOptionsAlloc(void) {
    CLIPMILL_REAL(TIFFOpenOptionsAlloc);
    return real();
}

void TIFFOpenOptionsFree(TIFFOpenOptions* options) {
    CLIPMILL_REAL(TIFFOpenOptionsFree);
    real(options);
}

void TIFFOpenOptionsSetMaxSingleMemAlloc(TIFFOpenOptions* options, tmsize_t bytes) {
    CLIPMILL_REAL(TIFFOpenOptionsSetMaxSingleMemAlloc);
    real(options, bytes);
}

void TIFFOpenOptionsSetErrorHandlerExtR(TIFFOpenOptions* options, TIFFErrorHandlerExtR handler, void* user) {
    CLIPMILL_REAL(TIFFOpenOptionsSetErrorHandlerExtR);
    real(options, handler, user);
}

void TIFFOpenOptionsSetWarningHandlerExtR(TIFFOpenOptions* options, TIFFErrorHandlerExtR handler, void* user) {
    CLIPMILL_REAL(TIFFOpenOptionsSetWarningHandlerExtR);
    real(options, handler, user);
}

TIFF* TIFFClientOpenExt(const char* name, const char* mode, thandle_t handle, TIFFReadWriteProc read,
                        TIFFReadWriteProc write, TIFFSeekProc seek, TIFFCloseProc close, TIFFSizeProc size,
                        TIFFMapFileProc map, TIFFUnmapFileProc unmap, TIFFOpenOptions* options) {
    CLIPMILL_REAL(TIFFClientOpenExt);
    return real(name, mode, handle, read, write, seek, close, size, map, unmap, options);
}

void TIFFClose(TIFF* tif) {
    CLIPMILL_REAL(TIFFClose);
    real(tif);
}

// The variadic three pass their arguments on as libtiff's own do, through the va_list forms.
int TIFFGetField(TIFF* tif, uint32_t tag, ...) {
    CLIPMILL_REAL(TIFFVGetField);
    va_list arguments;
    va_start(arguments, tag);
    const int result = real(tif, tag, arguments);
    va_end(arguments);
    return result;
}

int TIFFGetFieldDefaulted(TIFF* tif, uint32_t tag, ...) {
    CLIPMILL_REAL(TIFFVGetFieldDefaulted);
    va_list arguments;
    va_start(arguments, tag);
    const int result = real(tif, tag, arguments);
    va_end(arguments);
    return result;
}

int TIFFSetField(TIFF* tif, uint32_t tag, ...) {
    CLIPMILL_REAL(TIFFVSetField);
    va_list arguments;
    va_start(arguments, tag);
    const int result = real(tif, tag, arguments);
    va_end(arguments);
    return result;
}

int TIFFIsTiled(TIFF* tif) {
    CLIPMILL_REAL(TIFFIsTiled);
    return real(tif);
}

uint32_t TIFFNumberOfStrips(TIFF* tif) {
    CLIPMILL_REAL(TIFFNumberOfStrips);
    return real(tif);
}

uint32_t TIFFNumberOfTiles(TIFF* tif) {
    CLIPMILL_REAL(TIFFNumberOfTiles);
    return real(tif);
}

uint64_t TIFFGetStrileOffset(TIFF* tif, uint32_t strile) {
    CLIPMILL_REAL(TIFFGetStrileOffset);
    return real(tif, strile);
}

uint64_t TIFFGetStrileByteCount(TIFF* tif, uint32_t strile) {
    CLIPMILL_REAL(TIFFGetStrileByteCount);
    return real(tif, strile);
}

uint64_t TIFFScanlineSize64(TIFF* tif) {
    CLIPMILL_REAL(TIFFScanlineSize64);
    return real(tif);
}

uint64_t TIFFStripSize64(TIFF* tif) {
    CLIPMILL_REAL(TIFFStripSize64);
    return real(tif);
}

int TIFFRGBAImageOK(TIFF* tif, char message[1024]) {
    CLIPMILL_REAL(TIFFRGBAImageOK);
    return real(tif, message);
}

int TIFFReadRGBAImageOriented(TIFF* tif, uint32_t width, uint32_t height, uint32_t* raster, int orientation,
                              int stopOnError) {
    CLIPMILL_REAL(TIFFReadRGBAImageOriented);
    return real(tif, width, height, raster, orientation, stopOnError);
}

}  // extern "C"
