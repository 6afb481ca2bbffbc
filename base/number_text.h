// The text form of a 16-bit signed integer: a sign position (blank or minus)
// and the decimal digits of the magnitude, without a trailing blank.
#pragma once

#include <cstdint>
#include <string>

namespace tilepad {

std::string NumberText(std::int16_t value);

}  // namespace tilepad
