#pragma once

#include <optional>
#include <string>

#include "level/level.h"

namespace tilepad {

// The l key: the load question, its answer kept in loadAnswer, and LoadLevel
// when it is answered y. The set's name when one was loaded.
std::optional<std::string> LoadCommand(Level& level, std::string& loadAnswer);
// Asks for a level name and reads the level file set into level; the name
// when the set was read.
std::optional<std::string> LoadLevel(Level& level);
// Reads the named set into level, as LoadLevel does once the name is typed,
// without a screen when it succeeds; a failure shows the load screen with
// the name and the message, waits for Enter and leaves level as it was.
bool LoadNamedLevel(Level& level, const std::string& levelName);

}  // namespace tilepad
