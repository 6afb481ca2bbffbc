// The level view: non-empty cells as filled boxes, the cursor marker, the
// status panel, and MoveCursor, the only procedure that moves the cursor.
#pragma once

namespace tilepad {

void DrawLevel();
void DrawCursor();
void MoveCursor(int dx, int dy);
void ShowStatus();

}  // namespace tilepad
