// The picture as a PNG file, one pixel per screen pixel, in the palette's
// 8-bit colours.
#pragma once

#include <string>
#include <vector>

namespace tilepad {

struct Console;

// False with a reason when the file cannot be written. With an output size,
// each output pixel shows the screen pixel under it (nearest), so whole
// multiples repeat every pixel alike.
// An RGB picture (3 bytes a pixel, rows top down) as a PNG file; false with
// a reason when it cannot be written.
bool WriteRgbPng(const std::vector<unsigned char>& rgb, int width, int height, const std::string& path,
                 std::string& error);

bool WritePicturePng(const Console& screen, const std::string& path, std::string& error, int outWidth = 0,
                     int outHeight = 0);

}  // namespace tilepad
