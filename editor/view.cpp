/*
 * Paints the level, the cursor marker and the status panel through the console's box and text
 * calls. Cell (x, y) has its top left pixel at (x * 8, y * 16), so cell (3, 2) starts at (24, 32).
 * DrawLevel skips empty cells, so whoever empties a cell must also erase its pixels.
 */
#include "editor/view.h"

#include "console/screen.h"

namespace tilepad {

void DrawLevel(const Level& level) {
    const LevelGrid& grid = level.levelGrid;
    for (int y = 1; y <= kLevelRows; ++y) {
        for (int x = 1; x <= kLevelColumns; ++x) {
            const int kind = grid(x, y);
            if (kind != Empty) FillBox(x * 8, y * 16, 8, 16, kind);
        }
    }
}

void DrawCursor(const Cursor& cursor) { FillBox(cursor.x * 8, cursor.y * 16, 5, 5, 10); }

void MoveCursor(Cursor& cursor, int dx, int dy) {
    // Colour 0 wipes the marker while the old position is still known; an item it covered shows
    // whole again only after the next DrawLevel.
    FillBox(cursor.x * 8, cursor.y * 16, 5, 5, 0);
    cursor.x = static_cast<std::int16_t>(cursor.x + dx);
    cursor.y = static_cast<std::int16_t>(cursor.y + dy);
    // See docs/deliberate.md, Q2.
    // The edges are tested against 37.5 and 12.5 as real numbers.
    if (cursor.x < 1) cursor.x = 1;
    // A step from 38 to 39 ends back on 38.
    if (static_cast<double>(cursor.x) > 37.5) cursor.x = 38;
    if (cursor.y < 1) cursor.y = 1;
    if (static_cast<double>(cursor.y) > 12.5) cursor.y = 12;
    DrawCursor(cursor);
}

void ShowStatus(const Level& level) {
    SetTextColour(15);
    SetTextPosition(1, 15);
    PrintText("p.x=", false);
    PrintNumber(level.cursor.x * 8);
    SetTextPosition(2, 15);
    PrintText("p.y=", false);
    PrintNumber(level.cursor.y * 16);
    SetTextPosition(3, 15);
    // See docs/deliberate.md, Q1.
    PrintText("presetsLeft:", false);
    PrintNumber(MaxItemsPerKind - level.presentsPlaced);
    SetTextPosition(4, 15);
    PrintText("  bonusLeft:", false);
    PrintNumber(MaxItemsPerKind - level.bonusesPlaced);
    SetTextPosition(5, 15);
    PrintText("enemiesLeft:", false);
    PrintNumber(MaxItemsPerKind - level.enemiesPlaced);
}

}  // namespace tilepad
