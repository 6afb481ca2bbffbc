#include "levelfiles/save_screen.h"

namespace tilepad {

// Saving arrives with the level file set.
void SaveLevel() {}

}  // namespace tilepad
