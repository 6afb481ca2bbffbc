/*
 * Any height other than 16 gets the 8-row table.
 */
#include "console/glyphs.h"

namespace tilepad {

extern const std::uint8_t kGlyphs8[256][8];
extern const std::uint8_t kGlyphs16[256][16];

const std::uint8_t* Glyph(int height, std::uint8_t code) {
    return height == 16 ? kGlyphs16[code] : kGlyphs8[code];
}

}  // namespace tilepad
