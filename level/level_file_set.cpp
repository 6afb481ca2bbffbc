#include "level/level_file_set.h"

#include <chrono>
#include <string>

#include "base/errors.h"
#include "files/files.h"
#include "files/number_conversion.h"

namespace tilepad {

namespace {

constexpr int kGroundChannel = 1;
constexpr int kItemsChannel = 2;
constexpr int kEnemiesChannel = 3;
static_assert(kItemsChannel == kGroundChannel + 1 && kEnemiesChannel == kGroundChannel + 2, "one channel a file, in the files' order");

std::string FileName(std::string_view levelName, std::string_view extension) {
    std::string name(levelName);
    name += extension;
    return name;
}

bool ColumnHolds(const LevelGrid& grid, int column, CellKind kind) {
    for (int r = 1; r <= kLevelRows; ++r) {
        if (grid(column, r) == kind) return true;
    }
    return false;
}

// See docs/deliberate.md, M5.
// A column gives one position line however many cells of it hold the kind.
int PositionLines(const LevelGrid& grid, CellKind kind) {
    int lines = 0;
    for (int c = 1; c <= kLevelColumns; ++c) lines += ColumnHolds(grid, c, kind) ? 1 : 0;
    return lines;
}

void WritePositions(const LevelGrid& grid, CellKind kind, int channel) {
    for (int c = 1; c <= kLevelColumns; ++c) {
        if (ColumnHolds(grid, c, kind)) WriteNumberLine(channel, c * kColumnPixels);
    }
}

void CloseAfterFailure(int channel) {
    try {
        CloseFile(channel);
    } catch (...) {
        // The read has already failed; that failure is the one to report.
    }
}

// See docs/deliberate.md, C15.
// An item stands on the lowest ground of its column, as the game expects.
// A column without ground in rows 1-12 puts it on the floor below the level,
// row 12, so it stays visible and is saved again; a column outside the level
// leaves it out.
void PlaceReadItem(LevelGrid& grid, CellKind kind, int channel, LoadObserver& observer) {
    ItemLanding item;
    item.kind = kind;
    item.x = ReadNumber(channel);
    const int c = RoundToInteger(item.x / static_cast<double>(kColumnPixels));
    item.column = c;
    if (c < 1 || c > kLevelColumns) {
        observer.ItemRead(item);
        return;
    }
    int groundRow = kLevelRows + 2;
    for (int r = 1; r <= kLevelRows; ++r) {
        if (grid(c, r) == Ground) groundRow = r;
    }
    item.onFloor = groundRow > kLevelRows;
    const int row = item.onFloor ? kLevelRows : groundRow - 1;
    item.placed = true;
    item.row = row;
    item.replaced = static_cast<CellKind>(grid(c, row));
    grid(c, row) = kind;
    observer.ItemRead(item);
}

void ReadItems(LevelGrid& grid, CellKind kind, int count, int channel, LoadObserver& observer) {
    for (int i = 1; i <= count; ++i) PlaceReadItem(grid, kind, channel, observer);
}

std::int16_t ReadCount(CellKind kind, int channel, LoadObserver& observer) {
    const std::int16_t count = ReadNumber(channel);
    observer.CountRead(kind, count);
    return count;
}

}  // namespace

// See docs/deliberate.md, M3.
void WriteLevelFileSet(const Level& level, std::string_view levelName) {
    const LevelGrid& grid = level.levelGrid;
    try {
        OpenForStagedOutput(FileName(levelName, ".DAT"), kGroundChannel);
        for (int c = 1; c <= kLevelColumns; ++c) {
            int groundRow = kNoGroundRow;
            for (int r = 1; r <= kLevelRows; ++r) {
                if (grid(c, r) == Ground) groundRow = r;
            }
            WriteNumberLine(kGroundChannel, groundRow * kRowPixels);
        }
        CloseFile(kGroundChannel);

        OpenForStagedOutput(FileName(levelName, ".PNT"), kItemsChannel);
        WriteNumberLine(kItemsChannel, PositionLines(grid, Present));
        WriteNumberLine(kItemsChannel, PositionLines(grid, BonusPresent));
        WritePositions(grid, Present, kItemsChannel);
        WritePositions(grid, BonusPresent, kItemsChannel);
        CloseFile(kItemsChannel);

        OpenForStagedOutput(FileName(levelName, ".ENE"), kEnemiesChannel);
        WriteNumberLine(kEnemiesChannel, PositionLines(grid, Enemy));
        WritePositions(grid, Enemy, kEnemiesChannel);
        CloseFile(kEnemiesChannel);

        CommitStagedOutputs();
    } catch (...) {
        DiscardStagedOutputs();
        throw;
    }
}

// Reads file f of the set (0 ground, 1 items, 2 enemies) on its channel 1-3:
// opens it, notes which file it is, lets read take its numbers and closes
// it; a failure closes the channel before it goes on up.
template <class Read>
static void ReadSetFile(std::string_view levelName, std::size_t f, LoadObserver& told,
                        std::array<FileMark, 3>& marks, Read read) {
    const int channel = static_cast<int>(f) + kGroundChannel;
    const std::string name = FileName(levelName, kLevelFileExtensions[f]);
    OpenForInput(name, channel);
    marks[f] = ChannelMark(channel);
    try {
        told.FileOpened(name);
        read(channel);
    } catch (...) {
        CloseAfterFailure(channel);
        throw;
    }
    CloseFile(channel);
}

// Reads the set once, as it stands.
static void ReadSetOnce(Level& level, std::string_view levelName, LoadObserver& told,
                        std::array<FileMark, 3>& read) {
    LevelGrid& grid = level.levelGrid;
    for (int r = 1; r <= kLevelRows; ++r) {
        for (int c = 1; c <= kLevelColumns; ++c) grid(c, r) = Empty;
    }
    level.cursor = Cursor{1, 1};

    ReadSetFile(levelName, 0, told, read, [&](int channel) {
        for (int c = 1; c <= kLevelColumns; ++c) {
            const std::int16_t v = ReadNumber(channel);
            // See docs/deliberate.md, Q7, Q10.
            // 4080 (no ground), zero, negatives and anything from 200 on
            // leave the column without ground; 1-8 give row 0.
            int row = kNoGroundRead;
            if (v > 0 && v < 200) {
                row = RoundToInteger(v / static_cast<double>(kRowPixels));
                grid(c, row) = Ground;
            }
            told.GroundRead(c, v, row);
        }
    });
    ReadSetFile(levelName, 1, told, read, [&](int channel) {
        level.presentsPlaced = ReadCount(Present, channel, told);
        level.bonusesPlaced = ReadCount(BonusPresent, channel, told);
        ReadItems(grid, Present, level.presentsPlaced, channel, told);
        ReadItems(grid, BonusPresent, level.bonusesPlaced, channel, told);
    });
    ReadSetFile(levelName, 2, told, read, [&](int channel) {
        level.enemiesPlaced = ReadCount(Enemy, channel, told);
        ReadItems(grid, Enemy, level.enemiesPlaced, channel, told);
    });
}

std::array<FileMark, 3> SetMarks(std::string_view levelName) {
    std::array<FileMark, 3> marks;
    for (std::size_t f = 0; f < marks.size(); ++f) marks[f] = InputMark(FileName(levelName, kLevelFileExtensions[f]));
    return marks;
}

// Whether a file of the set read so far is not the one there now.
static bool Replaced(const std::array<FileMark, 3>& read, std::string_view levelName) {
    for (std::size_t f = 0; f < read.size(); ++f) {
        if (read[f] != FileMark{} && read[f] != InputMark(FileName(levelName, kLevelFileExtensions[f]))) return true;
    }
    return false;
}

// See docs/deliberate.md, S7.
void ReadLevelFileSet(Level& level, std::string_view levelName, LoadObserver* observer) {
    LoadObserver silent;
    LoadObserver& told = observer != nullptr ? *observer : silent;
    // A save of the same set by another program, between two of the three
    // files, would give a mixed level: the set is read again until it was
    // one and the same all through (saves take milliseconds).
    const auto start = std::chrono::steady_clock::now();
    auto lastTry = [&] { return std::chrono::steady_clock::now() - start >= kRereadTime; };
    // Each attempt starts from the level as it was given: an abandoned one
    // may have written cells (row 0 among them) that no clearing reaches.
    const Level given = level;
    while (true) {
        std::array<FileMark, 3> read{};
        level = given;
        try {
            ReadSetOnce(level, levelName, told, read);
        } catch (const ServiceError&) {
            if (lastTry() || !Replaced(read, levelName)) throw;
            told.ReadAgain();
            continue;
        }
        if (lastTry() || !Replaced(read, levelName)) return;
        told.ReadAgain();
    }
}

}  // namespace tilepad
