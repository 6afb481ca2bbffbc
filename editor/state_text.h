// The editor state as lines of text: screen mode, cursor, counts, running,
// and every cell of rows 0 to 12.
#pragma once

#include <string>

#include "editor/state.h"

namespace tilepad {

std::string StateText(const EditorState& state);

}  // namespace tilepad
