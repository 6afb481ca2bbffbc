#include "editor/placing.h"

#include <cstdint>
#include <limits>

#include "console/screen.h"

namespace tilepad {

namespace {

void EraseCell(int x, int y) { FillBox(x * 8, y * 16, 8, 16, 0); }

void PlaceGround() {
    const int x = editor.cursor.x;
    for (int r = 1; r <= kLevelRows; ++r) {
        if (editor.levelGrid(x, r) == Ground) {
            editor.levelGrid(x, r) = Empty;
            EraseCell(x, r);
        }
    }
    editor.levelGrid(x, editor.cursor.y) = Ground;
}

void ToggleItem(CellKind kind, std::int16_t& count, int messageRow, const char* message) {
    std::int16_t& cell = editor.levelGrid(editor.cursor.x, editor.cursor.y);
    if (cell == kind) {
        cell = Empty;
        EraseCell(editor.cursor.x, editor.cursor.y);
        // The counts are 16-bit, as the level files hold them: the least
        // value has none below it and stays, rather than wrap to 32767.
        if (count > std::numeric_limits<std::int16_t>::min()) --count;
    } else if (count < MaxItemsPerKind) {
        cell = kind;
        ++count;
    } else {
        SetTextPosition(messageRow, 1);
        SetTextColour(15);
        PrintText(message, true);
    }
}

}  // namespace

void PlaceItem(CellKind kind) {
    switch (kind) {
        case Ground: PlaceGround(); break;
        case Present: ToggleItem(Present, editor.presentsPlaced, 20, "MAX PRESENTS PLACED!"); break;
        case BonusPresent: ToggleItem(BonusPresent, editor.bonusesPlaced, 21, "MAX BONUSES PLACED!"); break;
        case Enemy: ToggleItem(Enemy, editor.enemiesPlaced, 21, "MAX ENEMIES PLACED!"); break;
        default: break;
    }
}

}  // namespace tilepad
