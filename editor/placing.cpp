#include "editor/placing.h"

#include <cstdint>
#include <limits>

#include "console/screen.h"

namespace tilepad {

namespace {

void EraseCell(int x, int y) { FillBox(x * 8, y * 16, 8, 16, 0); }

bool PlaceGround(Level& level) {
    const int x = level.cursor.x;
    bool changed = level.levelGrid(x, level.cursor.y) != Ground;
    for (int r = 1; r <= kLevelRows; ++r) {
        if (level.levelGrid(x, r) == Ground) {
            level.levelGrid(x, r) = Empty;
            EraseCell(x, r);
            if (r != level.cursor.y) changed = true;
        }
    }
    // An item there is replaced, its count unchanged: see docs/deliberate.md, Q5.
    level.levelGrid(x, level.cursor.y) = Ground;
    return changed;
}

bool ToggleItem(Level& level, CellKind kind, std::int16_t& count, int messageRow, const char* message) {
    std::int16_t& cell = level.levelGrid(level.cursor.x, level.cursor.y);
    if (cell == kind) {
        cell = Empty;
        EraseCell(level.cursor.x, level.cursor.y);
        // The counts are 16-bit, as the level files hold them: the least
        // value has none below it and stays, rather than wrap to 32767.
        // See docs/deliberate.md, F3.
        if (count > std::numeric_limits<std::int16_t>::min()) --count;
        return true;
    }
    if (count < MaxItemsPerKind) {
        // Another kind there is replaced, its count unchanged: see docs/deliberate.md, Q5.
        cell = kind;
        ++count;
        return true;
    }
    SetTextPosition(messageRow, 1);
    SetTextColour(15);
    PrintText(message, true);
    return false;
}

}  // namespace

bool PlaceItem(Level& level, CellKind kind) {
    switch (kind) {
        case Ground: return PlaceGround(level);
        case Present: return ToggleItem(level, Present, level.presentsPlaced, 20, "MAX PRESENTS PLACED!");
        case BonusPresent: return ToggleItem(level, BonusPresent, level.bonusesPlaced, 21, "MAX BONUSES PLACED!");
        // See docs/deliberate.md, Q4.
        case Enemy: return ToggleItem(level, Enemy, level.enemiesPlaced, 21, "MAX ENEMIES PLACED!");
        default: return false;
    }
}

}  // namespace tilepad
