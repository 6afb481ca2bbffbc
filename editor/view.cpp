#include "editor/view.h"

#include "console/screen.h"
#include "level/level.h"

namespace tilepad {

void DrawLevel() {
    const LevelGrid& grid = editor.levelGrid;
    for (int y = 1; y <= kLevelRows; ++y) {
        for (int x = 1; x <= kLevelColumns; ++x) {
            const int kind = grid(x, y);
            if (kind != Empty) FillBox(x * 8, y * 16, 8, 16, kind);
        }
    }
}

void DrawCursor() { FillBox(editor.cursor.x * 8, editor.cursor.y * 16, 5, 5, 10); }

void MoveCursor(int dx, int dy) {
    Cursor& cursor = editor.cursor;
    FillBox(cursor.x * 8, cursor.y * 16, 5, 5, 0);
    cursor.x = static_cast<std::int16_t>(cursor.x + dx);
    cursor.y = static_cast<std::int16_t>(cursor.y + dy);
    // The edges are tested against 37.5 and 12.5 as real numbers.
    if (cursor.x < 1) cursor.x = 1;
    if (static_cast<double>(cursor.x) > 37.5) cursor.x = 38;
    if (cursor.y < 1) cursor.y = 1;
    if (static_cast<double>(cursor.y) > 12.5) cursor.y = 12;
    DrawCursor();
}

void ShowStatus() {
    SetTextColour(15);
    SetTextPosition(1, 15);
    PrintText("p.x=", false);
    PrintNumber(editor.cursor.x * 8);
    SetTextPosition(2, 15);
    PrintText("p.y=", false);
    PrintNumber(editor.cursor.y * 16);
    SetTextPosition(3, 15);
    PrintText("presetsLeft:", false);
    PrintNumber(MaxItemsPerKind - editor.presentsPlaced);
    SetTextPosition(4, 15);
    PrintText("  bonusLeft:", false);
    PrintNumber(MaxItemsPerKind - editor.bonusesPlaced);
    SetTextPosition(5, 15);
    PrintText("enemiesLeft:", false);
    PrintNumber(MaxItemsPerKind - editor.enemiesPlaced);
}

}  // namespace tilepad
