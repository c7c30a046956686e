#include "formats/PngWriter.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>

#include <png.h>

#include "system/ReplaceFile.h"

namespace {

// libpng's own words would go to standard error beside our cause: the failure is told by the
// caller, with the system's reason. An error still ends the write by libpng's longjmp.
void EndOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void IgnoreWarning(png_structp, png_const_charp) {}

// libpng reports its errors by longjmp: nothing with a destructor lives between setjmp and it.
bool WriteRows(png_structp png, png_infop info, std::FILE* file, int width, int height,
               const std::function<const uint8_t*(int)>& row, int colourType = PNG_COLOR_TYPE_GRAY) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int index = 0; index < height; ++index) png_write_row(png, const_cast<png_bytep>(row(index)));
    png_write_end(png, info);
    return true;
}

bool WritePng(const std::string& target, int width, int height, const std::function<const uint8_t*(int)>& row,
              int colourType) {
    if (width <= 0 || height <= 0) {
        errno = EINVAL;
        return false;
    }
    TReplacementFile output;
    if (!output.Create(target)) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, EndOnError, IgnoreWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    errno = 0;
    const bool written = info && WriteRows(png, info, output.File(), width, height, row, colourType);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!written || std::fflush(output.File()) != 0 || std::ferror(output.File())) return false;
    return output.Commit(target);
}

}  // namespace

bool WriteGreyPng(const std::string& target, int width, int height, const std::function<const uint8_t*(int)>& row) {
    return WritePng(target, width, height, row, PNG_COLOR_TYPE_GRAY);
}

bool WriteRgbPng(const std::string& target, int width, int height, const std::function<const uint8_t*(int)>& row) {
    return WritePng(target, width, height, row, PNG_COLOR_TYPE_RGB);
}
