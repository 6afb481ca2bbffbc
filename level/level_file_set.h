// The level file set: the ground file (name + ".DAT"), the items file
// (".PNT") and the enemies file (".ENE"), number lines on channels 1, 2, 3.
#pragma once

#include <cstdint>
#include <array>
#include <chrono>
#include <string_view>

#include "files/files.h"
#include "level/level.h"

namespace tilepad {

// Positions in the files are pixels of the level view: column c is x = c * 8,
// row r is y = r * 16. A column without ground is written as the no-ground
// row 255 times 16.
inline constexpr int kColumnPixels = 8;
inline constexpr int kRowPixels = 16;
// See docs/deliberate.md, Q10.
inline constexpr int kNoGroundRow = 255;
inline constexpr int kNoGroundValue = kNoGroundRow * kRowPixels;
// The ground file, the items file and the enemies file, on channels 1, 2, 3.
inline constexpr std::array<const char*, 3> kLevelFileExtensions = {".DAT", ".PNT", ".ENE"};

// Writes the set from rows 1-12 of columns 1-38. Each count written is the
// number of position lines that follow it for that kind, so the set always
// reads back. All three files replace their old versions together, or none
// does: a failure leaves the disk as it was and raises the ServiceError.
void WriteLevelFileSet(const Level& level, std::string_view levelName);

// Where one item position read from the items or enemies file went.
struct ItemLanding {
    CellKind kind = Empty;
    std::int16_t x = 0;   // the position as read
    int column = 0;       // RoundToInteger(x / 8)
    bool placed = false;  // false: the column lies outside the level, left out
    int row = 0;          // the cell it went to (placed only)
    bool onFloor = false; // no ground in rows 1-12 of its column: row 12
    CellKind replaced = Empty;  // what the cell held before
};

// GroundRead's row when the value left its column without ground.
inline constexpr int kNoGroundRead = -1;

// What loading does with each value it reads, in reading order, for tools
// that explain a set. Every callback does nothing unless overridden, and the
// load is the same with an observer or without one.
struct LoadObserver {
    virtual ~LoadObserver() = default;
    // A file of the set is open: the ground, items, enemies file in turn.
    virtual void FileOpened(std::string_view /*fileName*/) {}
    // The ground file's value for a column and the row its Ground went to
    // (0 to 12), or kNoGroundRead.
    virtual void GroundRead(int /*column*/, std::int16_t /*value*/, int /*row*/) {}
    // A count: Present, BonusPresent or Enemy.
    virtual void CountRead(CellKind /*kind*/, std::int16_t /*count*/) {}
    virtual void ItemRead(const ItemLanding& /*item*/) {}
    // Another program replaced the set while it was read: it is read again
    // from its first file, and what was told so far no longer counts.
    virtual void ReadAgain() {}
};

// Reads the set into level: rows 1-12 of columns 1-38 are emptied and the
// cursor goes to (1, 1) first, then ground, counts and items come from the
// files. Nothing is written outside the grid. On a failure the channel in use
// is closed and the ServiceError raised; level is then half read, so callers
// read into a copy. The observer, if any, is told of every value read.
// A set being replaced meanwhile is read again, so what is read is one set.
void ReadLevelFileSet(Level& level, std::string_view levelName, LoadObserver* observer = nullptr);

// How long a read of a set is tried again while other programs keep
// replacing it; then what was read last counts.
inline constexpr std::chrono::milliseconds kRereadTime{2000};

// What each file of the set stands for on the host now (InputMark): equal
// marks before and after reading show that nothing replaced the set.
std::array<FileMark, 3> SetMarks(std::string_view levelName);

}  // namespace tilepad
