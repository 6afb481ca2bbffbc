// The text form of an integer: a sign position (blank or minus) and the
// decimal digits of the magnitude, without a trailing blank. Stored values
// are 16-bit; the status panel's 8 - count can reach 32776 and is shown as
// it is.
#pragma once

#include <string>

namespace tilepad {

std::string NumberText(int value);

}  // namespace tilepad
