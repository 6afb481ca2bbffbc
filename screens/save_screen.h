#pragma once

#include <optional>
#include <string>

#include "level/level.h"

namespace tilepad {

// Asks for a level name and writes level as a level file set; the name when
// the set was written.
std::optional<std::string> SaveLevel(const Level& level);

}  // namespace tilepad
