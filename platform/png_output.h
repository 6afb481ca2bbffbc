// The picture as a PNG file, one pixel per screen pixel, in the palette's
// 8-bit colours.
#pragma once

#include <string>

namespace tilepad {

struct Console;

// scaleX and scaleY repeat each pixel; false with a reason when the file
// cannot be written.
bool WritePicturePng(const Console& screen, const std::string& path, std::string& error, int scaleX = 1,
                     int scaleY = 1);

}  // namespace tilepad
