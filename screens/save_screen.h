#pragma once

namespace tilepad {

// Asks for a level name and writes the level file set.
void SaveLevel();

}  // namespace tilepad
