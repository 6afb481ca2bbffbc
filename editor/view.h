// The level view: non-empty cells as filled boxes, the cursor marker, the
// status panel, and MoveCursor, the only procedure that moves the cursor.
#pragma once

#include "level/level.h"

namespace tilepad {

void DrawLevel(const Level& level);
void DrawCursor(const Cursor& cursor);
void MoveCursor(Cursor& cursor, int dx, int dy);
void ShowStatus(const Level& level);

}  // namespace tilepad
