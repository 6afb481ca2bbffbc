#include "level/level.h"

namespace tilepad {

EditorState editor;

void CreateLevelGrid() { editor.levelGrid = LevelGrid(); }

void ClearLevel() {
    for (int y = 1; y <= kLevelRows; ++y) {
        for (int x = 1; x <= kLevelColumns; ++x) editor.levelGrid(x, y) = Empty;
    }
    editor.cursor.x = 1;
    editor.cursor.y = 1;
}

}  // namespace tilepad
