#include "base/number_text.h"

namespace tilepad {

std::string NumberText(std::int16_t value) {
    // Widen first: the magnitude of -32768 does not fit 16 bits.
    int v = value;
    std::string text(1, v < 0 ? '-' : ' ');
    text += std::to_string(v < 0 ? -v : v);
    return text;
}

}  // namespace tilepad
