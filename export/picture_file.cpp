#include "export/picture_file.h"

#include <png.h>

#include <new>

namespace clipmill {

namespace {

extern "C" void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    bool full = false;
    try {
        bytes->insert(bytes->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        full = true;
    }
    if (full) {
        png_error(png, "out of memory");  // an exception may not cross libpng's C frames; its long jump may
    }
}

extern "C" void FlushNothing(png_structp /*png*/) {}

// libpng reports a failure by a long jump back into the function that set it; no C++ object with a destructor may
// live between the two, so everything that frees itself is owned by the caller.
bool Encode(const Picture& picture, std::vector<std::uint8_t>& bytes, std::vector<png_byte>& row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &bytes, AppendBytes, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width), static_cast<png_uint_32>(picture.Height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::int32_t y = 0; y < picture.Height; ++y) {
        for (std::int32_t x = 0; x < picture.Width; ++x) {
            const ColourValue c = picture.At(x, y);
            const auto at = static_cast<std::size_t>(x) * 3;
            row[at] = static_cast<png_byte>(Red(c));
            row[at + 1] = static_cast<png_byte>(Green(c));
            row[at + 2] = static_cast<png_byte>(Blue(c));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::vector<std::uint8_t> PictureFileBytes(const Picture& picture) {
    std::vector<std::uint8_t> bytes;
    std::vector<png_byte> row(static_cast<std::size_t>(picture.Width) * 3);
    if (!Encode(picture, bytes, row)) {
        throw std::bad_alloc();
    }
    return bytes;
}

}  // namespace clipmill
