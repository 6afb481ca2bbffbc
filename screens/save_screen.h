#pragma once

#include "level/level.h"

namespace tilepad {

// Asks for a level name and writes level as a level file set.
void SaveLevel(const Level& level);

}  // namespace tilepad
