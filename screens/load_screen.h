#pragma once

namespace tilepad {

// The l key: the load question, and LoadLevel when it is answered y.
void LoadCommand();
// Asks for a level name and reads the level file set into the level.
void LoadLevel();

}  // namespace tilepad
