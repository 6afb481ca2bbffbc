// Screen rows compared without the blanks that fill them out.
#pragma once

#include <string>

namespace tilepad::testing {

// text without its trailing blanks.
std::string TrimRight(std::string text);

}  // namespace tilepad::testing
