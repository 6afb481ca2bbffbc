// A level: its grid, the cursor over it and the item counts. Drawing, placing,
// saving and loading work on the level they are given.
#pragma once

#include <array>
#include <cstdint>

namespace tilepad {

// A cell's kind is also the colour the level view fills it with.
enum CellKind : std::int16_t {
    Empty = 0,
    Enemy = 2,
    Present = 4,
    BonusPresent = 5,
    Ground = 7,
};

inline constexpr int kGridColumns = 39;  // 0 to 38; the level is 1 to 38
inline constexpr int kGridRows = 13;     // 0 to 12; the level is 1 to 12
inline constexpr int kLevelColumns = 38;
inline constexpr int kLevelRows = 12;
inline constexpr std::int16_t MaxItemsPerKind = 8;

// Cell (x, y) is element x + 39 * y. Column 0 and row 0 lie outside the
// level: only loading writes there.
struct LevelGrid {
    std::array<std::int16_t, kGridColumns * kGridRows> cells{};

    std::int16_t& operator()(int x, int y) { return cells[static_cast<std::size_t>(x + kGridColumns * y)]; }
    std::int16_t operator()(int x, int y) const { return cells[static_cast<std::size_t>(x + kGridColumns * y)]; }
    bool operator==(const LevelGrid&) const = default;
};

struct Cursor {
    std::int16_t x = 1;
    std::int16_t y = 1;
    bool operator==(const Cursor&) const = default;
};

struct Level {
    LevelGrid levelGrid;
    Cursor cursor;
    std::int16_t presentsPlaced = 0;
    std::int16_t bonusesPlaced = 0;
    std::int16_t enemiesPlaced = 0;
    bool operator==(const Level&) const = default;
};

// Grid creation at start-up: every cell Empty.
void CreateLevelGrid(Level& level);
// Empties rows 1-12 of columns 1-38 and puts the cursor at (1, 1); leaves
// row 0, column 0, the counts and the screen alone.
void ClearLevel(Level& level);

}  // namespace tilepad
