/*
 * Scales the console's indexed picture to a given size and writes it as an RGB PNG.
 * WritePicturePng builds the whole output picture in memory, and WriteRgbPng hands it to libpng's
 * simplified interface, which opens the path and reports failure by its return value.
 */
#include "platform/shared/png_output.h"

#include <png.h>

#include <cstring>
#include <vector>

#include "console/screen.h"

namespace tilepad {

bool WritePicturePng(const Console& screen, const std::string& path, std::string& error, int requestedWidth,
                     int requestedHeight) {
    if (screen.width == 0) {
        error = "no picture to write";
        return false;
    }
    // A size of 0 or less takes the screen's own. Each side is decided alone, so giving only one
    // can stretch the picture.
    const int outWidth = requestedWidth > 0 ? requestedWidth : screen.width;
    const int outHeight = requestedHeight > 0 ? requestedHeight : screen.height;
    std::vector<png_byte> rgb(static_cast<std::size_t>(outWidth) * outHeight * 3);
    png_byte* out = rgb.data();
    for (int y = 0; y < outHeight; ++y) {
        const int sy = static_cast<int>(static_cast<long long>(y) * screen.height / outHeight);
        for (int x = 0; x < outWidth; ++x) {
            // Rounds down, so sx stays below the screen width. From 320 to 800 wide, output pixels
            // 0 to 2 show screen pixel 0, and 3 and 4 show pixel 1.
            const int sx = static_cast<int>(static_cast<long long>(x) * screen.width / outWidth);
            const Rgb colour = screen.palette[screen.Pixel(sx, sy) & 15];
            *out++ = colour.r;
            *out++ = colour.g;
            *out++ = colour.b;
        }
    }
    return WriteRgbPng(rgb, outWidth, outHeight, path, error);
}

bool WriteRgbPng(const std::vector<unsigned char>& rgb, int width, int height, const std::string& path,
                 std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // rgb must hold width * height * 3 bytes. The row stride of 0 tells libpng that rows follow
    // each other without gaps.
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
        error = "cannot write " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace tilepad
