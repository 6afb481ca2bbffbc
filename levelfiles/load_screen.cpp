#include "levelfiles/load_screen.h"

namespace tilepad {

// Loading arrives with the level file set.
void LoadCommand() {}
void LoadLevel() {}

}  // namespace tilepad
