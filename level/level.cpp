/*
 * Resets a level in place: its whole grid, or just the inner cells and cursor.
 */
#include "level/level.h"

namespace tilepad {

// Value-initialised cells are zero, which is Empty, row 0 and column 0 included.
void CreateLevelGrid(Level& level) { level.levelGrid = LevelGrid(); }

void ClearLevel(Level& level) {
    for (int y = 1; y <= kLevelRows; ++y) {
        for (int x = 1; x <= kLevelColumns; ++x) level.levelGrid(x, y) = Empty;
    }
    level.cursor.x = 1;
    level.cursor.y = 1;
}

}  // namespace tilepad
