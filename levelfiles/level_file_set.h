// The level file set: the ground file (name + ".DAT"), the items file
// (".PNT") and the enemies file (".ENE"), number lines on channels 1, 2, 3.
#pragma once

#include <string_view>

#include "editor/state.h"

namespace tilepad {

// Writes the set from rows 1-12 of columns 1-38. Each count written is the
// number of position lines that follow it for that kind, so the set always
// reads back. All three files replace their old versions together, or none
// does: a failure leaves the disk as it was and raises the ServiceError.
void WriteLevelFileSet(const EditorState& level, std::string_view levelName);

// Reads the set into level: rows 1-12 of columns 1-38 are emptied and the
// cursor goes to (1, 1) first, then ground, counts and items come from the
// files. Nothing is written outside the grid. On a failure the channel in use
// is closed and the ServiceError raised; level is then half read, so callers
// read into a copy.
void ReadLevelFileSet(EditorState& level, std::string_view levelName);

}  // namespace tilepad
