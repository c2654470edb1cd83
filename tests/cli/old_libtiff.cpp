// Stands in for a libtiff older than the headers clipmill-export was built with: it says so, and offers nothing else.

extern "C" __attribute__((visibility("default"))) const char* TIFFGetVersion() {
    return "LIBTIFF, Version 4.0.0\nCopyright (c) 1988-1996 Sam Leffler";
}
