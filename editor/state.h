// The editor's one state: the level it holds, the main loop's running flag,
// the key polled in this pass and the load answer.
#pragma once

#include <cstdint>
#include <string>

#include "level/level.h"

namespace tilepad {

struct EditorState : Level {
    std::int16_t running = 0;
    std::string polledKey;
    std::string loadAnswer;
};

extern EditorState editor;

}  // namespace tilepad
