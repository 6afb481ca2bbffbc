// The whole editor on a host: start-up, main loop and end.
#pragma once

#include <optional>
#include <string>

#include "console/host.h"
#include "editor/document.h"
#include "level/level.h"

namespace tilepad {

// A level kept from an earlier run, to start with instead of the empty one.
struct RecoveredLevel {
    Level level;
    std::string setName;
};

// What the editor starts with besides the empty level.
struct StartOptions {
    // A level file set opened at start-up as the load opens it ("": none).
    std::string openSet;
    std::optional<RecoveredLevel> recovered;
    // Keeps copies of the level while it differs from its set.
    LevelKeeper* keeper = nullptr;
};

// Runs the editor until it ends and returns the exit code.
int RunTilepad(Host& host, const StartOptions& options = {});

}  // namespace tilepad
