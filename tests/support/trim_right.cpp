/*
 * Drops blanks from the end only; tabs and line ends stay.
 */
#include "support/trim_right.h"

namespace tilepad::testing {

std::string TrimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace tilepad::testing
