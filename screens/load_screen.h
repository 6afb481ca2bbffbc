#pragma once

#include <string>

#include "level/level.h"

namespace tilepad {

// The l key: the load question, its answer kept in loadAnswer, and LoadLevel
// when it is answered y.
void LoadCommand(Level& level, std::string& loadAnswer);
// Asks for a level name and reads the level file set into level.
void LoadLevel(Level& level);

}  // namespace tilepad
