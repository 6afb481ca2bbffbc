#pragma once

#include <functional>
#include <string>

#include "level/level.h"

namespace tilepad {

// Told the set's name as soon as a save or load has put the level on disk
// or into the editor, before the screen's wait for Enter.
using SetStored = std::function<void(const std::string& levelName)>;

// Asks for a level name and writes level as a level file set.
void SaveLevel(const Level& level, const SetStored& saved = {});

}  // namespace tilepad
