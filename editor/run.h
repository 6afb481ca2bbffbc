// The whole editor on a host: start-up, main loop and end.
#pragma once

#include "console/host.h"

namespace tilepad {

// Runs the editor until it ends and returns the exit code.
int RunTilepad(Host& host);

}  // namespace tilepad
