#pragma once

#include "level/level.h"

namespace tilepad {

// The grid's cell values as numbers in screen mode 12 until Enter is
// pressed; back to screen mode 7 afterwards.
void ShowRawData(const Level& level);

}  // namespace tilepad
