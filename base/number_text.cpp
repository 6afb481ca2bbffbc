#include "base/number_text.h"

namespace tilepad {

std::string NumberText(int value) {
    // Widen first: the magnitude of the least value does not fit its type.
    const long long v = value;
    std::string text(1, v < 0 ? '-' : ' ');
    text += std::to_string(v < 0 ? -v : v);
    return text;
}

}  // namespace tilepad
