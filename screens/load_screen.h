#pragma once

#include <string>

#include "level/level.h"
#include "screens/save_screen.h"

namespace tilepad {

// The l key: the load question, its answer kept in loadAnswer, and LoadLevel
// when it is answered y.
void LoadCommand(Level& level, std::string& loadAnswer, const SetStored& loaded = {});
// Asks for a level name and reads the level file set into level.
void LoadLevel(Level& level, const SetStored& loaded = {});
// Reads the named set into level, as LoadLevel does once the name is typed,
// without a screen when it succeeds; a failure shows the load screen with
// the name and the message, waits for Enter and leaves level as it was.
bool LoadNamedLevel(Level& level, const std::string& levelName);

}  // namespace tilepad
