// Code page 437 glyphs of the display adapter's two fonts, one byte per
// pixel row, the leftmost pixel in the top bit. The tables are made at build
// time from the system's font packages.
#pragma once

#include <cstdint>

namespace tilepad {

// height is 8 or 16; the result points at `height` rows.
const std::uint8_t* Glyph(int height, std::uint8_t code);

}  // namespace tilepad
