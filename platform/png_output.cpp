/*
 * Turns the console's indexed picture into an RGB PNG by streaming it through libpng. A screen
 * line is expanded into a row buffer once and that buffer is written scaleY times, so only one
 * output row is held here at a time. libpng reports failures by jumping back to the setjmp point,
 * and the file is closed by its unique_ptr on each return.
 */
#include "platform/png_output.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "console/screen.h"

namespace tilepad {

bool WritePicturePng(const Console& screen, const std::string& path, std::string& error, int scaleX, int scaleY) {
    if (screen.width == 0) {
        error = "no picture to write";
        return false;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        error = "cannot create " + path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    const int outWidth = screen.width * scaleX;
    const int outHeight = screen.height * scaleY;
    std::vector<png_byte> row(static_cast<std::size_t>(outWidth) * 3);
    // libpng comes back here with a nonzero value when a later call fails, so this stands before
    // the first call that writes. row is made earlier, so the jump passes over no constructor of
    // it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "cannot write " + path;
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, outWidth, outHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            const Rgb colour = screen.palette[screen.Pixel(x, y) & 15];
            for (int s = 0; s < scaleX; ++s) {
                // With scaleX 3, screen pixel 2 fills output pixels 6 to 8, bytes 18 to 26 of the
                // row.
                png_byte* out = &row[(static_cast<std::size_t>(x) * scaleX + s) * 3];
                out[0] = colour.r;
                out[1] = colour.g;
                out[2] = colour.b;
            }
        }
        for (int s = 0; s < scaleY; ++s) png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // stdio may still hold the last bytes, so a full disk may show only here.
    if (std::fflush(file.get()) != 0) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace tilepad
