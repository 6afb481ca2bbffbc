#include "editor/placing.h"

#include <cstdint>
#include <limits>

#include "console/screen.h"

namespace tilepad {

namespace {

void EraseCell(int x, int y) { FillBox(x * 8, y * 16, 8, 16, 0); }

void PlaceGround(Level& level) {
    const int x = level.cursor.x;
    for (int r = 1; r <= kLevelRows; ++r) {
        if (level.levelGrid(x, r) == Ground) {
            level.levelGrid(x, r) = Empty;
            EraseCell(x, r);
        }
    }
    // An item there is replaced, its count unchanged: see docs/deliberate.md, Q5.
    level.levelGrid(x, level.cursor.y) = Ground;
}

void ToggleItem(Level& level, CellKind kind, std::int16_t& count, int messageRow, const char* message) {
    std::int16_t& cell = level.levelGrid(level.cursor.x, level.cursor.y);
    if (cell == kind) {
        cell = Empty;
        EraseCell(level.cursor.x, level.cursor.y);
        // The counts are 16-bit, as the level files hold them: the least
        // value has none below it and stays, rather than wrap to 32767.
        if (count > std::numeric_limits<std::int16_t>::min()) --count;
    } else if (count < MaxItemsPerKind) {
        // Another kind there is replaced, its count unchanged: see docs/deliberate.md, Q5.
        cell = kind;
        ++count;
    } else {
        SetTextPosition(messageRow, 1);
        SetTextColour(15);
        PrintText(message, true);
    }
}

}  // namespace

void PlaceItem(Level& level, CellKind kind) {
    switch (kind) {
        case Ground: PlaceGround(level); break;
        case Present: ToggleItem(level, Present, level.presentsPlaced, 20, "MAX PRESENTS PLACED!"); break;
        case BonusPresent: ToggleItem(level, BonusPresent, level.bonusesPlaced, 21, "MAX BONUSES PLACED!"); break;
        // See docs/deliberate.md, Q4.
        case Enemy: ToggleItem(level, Enemy, level.enemiesPlaced, 21, "MAX ENEMIES PLACED!"); break;
        default: break;
    }
}

}  // namespace tilepad
