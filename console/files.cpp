#include "console/files.h"

namespace tilepad {

void CloseAllChannels() {}

}  // namespace tilepad
