// The level file set through the real editor: the bytes the s key writes,
// and what the l key makes of hand-made sets.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "editor/state.h"
#include "support/file_bytes.h"
#include "support/level_keys.h"
#include "support/run_script.h"
#include "support/scratch_dir.h"
#include "support/trim_right.h"

namespace tilepad {
namespace {

using testing::DirectoryEntries;
using testing::FileBytes;
using testing::GroundFile;
using testing::Keys;
using testing::LoadKeys;
using testing::NumberLine;
using testing::PutBytes;
using testing::Repeat;
using testing::RunScript;
using testing::SaveKeys;
namespace fs = std::filesystem;

// Every test works in a directory of its own, so level files never meet.
class LevelFiles : public testing::ScratchDirectoryTest {
protected:
    LevelFiles() : ScratchDirectoryTest("tilepad-files-") {}
};

// One row of the save table: keys build the level, and the three strings are the exact file
// contents expected. A number is written with a blank or a minus sign before it, a blank after it
// and then a carriage return and line feed, so a missing blank fails the case.
struct SavedCase {
    const char* what;
    std::string keys;
    std::string ground, items, enemies;
    // These count placements, not what the files hold. Two presents in one column stay 2 here
    // while LEVEL1.PNT says 1, and a present overwritten by an enemy still counts although no file
    // mentions it.
    int presents, bonuses, enemyCount;  // in memory after the save
};

// The ground file has one line for each of columns 1 to 38: the ground's row times 16, so row 12
// gives 192, or 4080 for a column without ground. The .PNT file holds the number of presents, the
// number of bonus presents, then the column times 8 of each, presents first. The .ENE file holds a
// count and its columns likewise. An item's row is not stored, which is why loading has to derive
// it from the ground.
TEST_F(LevelFiles, SavedSetsByteForByte) {
    // Items are written by column, not in the order they were placed: the last case places bonus
    // presents in column 20 and then column 1, yet 8 comes before 160. The 72 of the present in
    // column 9 precedes both because presents come first.
    const std::vector<SavedCase> cases = {
        {"empty level", "", Repeat(" 4080 \r\n", 38), " 0 \r\n 0 \r\n", " 0 \r\n", 0, 0, 0},
        {"ground in row 12, a present above it", Keys().At(1, 12).Ground().At(1, 11).Put("p").Text(),
         " 192 \r\n" + Repeat(" 4080 \r\n", 37), " 1 \r\n 0 \r\n 8 \r\n", " 0 \r\n", 1, 0, 0},
        // The count says how many lines follow, so the set reads back.
        {"two presents in one column", Keys().At(5, 9).Ground().At(5, 3).Put("p").At(5, 4).Put("p").Text(),
         GroundFile({{5, " 144 \r\n"}}), " 1 \r\n 0 \r\n 40 \r\n", " 0 \r\n", 2, 0, 0},
        {"a present overwritten by an enemy", Keys().At(3, 2).Put("p").Put("e").Text(), GroundFile(),
         " 0 \r\n 0 \r\n", " 1 \r\n 24 \r\n", 1, 0, 1},
        {"a bonus present overwritten by ground", Keys().At(2, 5).Put("b").Ground().Text(),
         GroundFile({{2, " 80 \r\n"}}), " 0 \r\n 0 \r\n", " 0 \r\n", 0, 1, 0},
        {"every kind in ascending columns",
         Keys().At(38, 12).Ground().At(38, 11).Put("e").At(20, 7).Put("b").At(9, 1).Put("p").At(1, 2).Put("b").Text(),
         GroundFile({{38, " 192 \r\n"}}), " 1 \r\n 2 \r\n 72 \r\n 8 \r\n 160 \r\n", " 1 \r\n 304 \r\n", 1, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the set of the case before could satisfy the comparisons even if this save
        // wrote nothing.
        for (const char* file : {"LEVEL1.DAT", "LEVEL1.PNT", "LEVEL1.ENE"}) fs::remove(file);
        // A run starts from an empty level, so the building keys and the save have to be in one
        // script.
        auto run = RunScript(c.keys + SaveKeys("level1"));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(FileBytes("LEVEL1.DAT"), c.ground);
        EXPECT_EQ(FileBytes("LEVEL1.PNT"), c.items);
        EXPECT_EQ(FileBytes("LEVEL1.ENE"), c.enemies);
        // Saving leaves the counts as the editor holds them.
        EXPECT_EQ(editor.presentsPlaced, c.presents);
        EXPECT_EQ(editor.bonusesPlaced, c.bonuses);
        EXPECT_EQ(editor.enemiesPlaced, c.enemyCount);
        EXPECT_EQ(DirectoryEntries(), (std::set<std::string>{"LEVEL1.DAT", "LEVEL1.ENE", "LEVEL1.PNT"}));
    }
}

TEST_F(LevelFiles, SavingReplacesAnExistingSet) {
    // Longer than any file of the new set: the ground file is 38 lines of 8 bytes, 304 in all. A
    // save that wrote over the old bytes without shortening the file would leave x's at the end.
    const std::string junk(5000, 'x');
    for (const char* file : {"LEVEL1.DAT", "LEVEL1.PNT", "LEVEL1.ENE"}) PutBytes(file, junk);
    PutBytes("OTHER.DAT", "keep");
    auto run = RunScript(Keys().At(2, 3).Put("e").Text() + SaveKeys("LEVEL1"));
    EXPECT_EQ(FileBytes("LEVEL1.DAT"), Repeat(" 4080 \r\n", 38));
    EXPECT_EQ(FileBytes("LEVEL1.PNT"), " 0 \r\n 0 \r\n");
    EXPECT_EQ(FileBytes("LEVEL1.ENE"), " 1 \r\n 16 \r\n");
    EXPECT_EQ(FileBytes("OTHER.DAT"), "keep");
    // No temporary file is left beside the set.
    EXPECT_EQ(DirectoryEntries(), (std::set<std::string>{"LEVEL1.DAT", "LEVEL1.ENE", "LEVEL1.PNT", "OTHER.DAT"}));
}

struct Cell {
    int x, y;
    CellKind kind;
};

struct LoadCase {
    const char* what;
    std::string ground, items, enemies;
    std::vector<Cell> cells;  // every non-empty cell of the grid, row 0 and column 0 included
    // The counts as the files state them, even when negative, or when items were replaced by a
    // later kind or left out of the grid.
    int presents, bonuses, enemyCount;
};

// Both ends are included. With from 1, to 37 and step 2 it gives the 19 odd columns.
std::vector<Cell> Row(int row, CellKind kind, int from, int to, int step = 1) {
    std::vector<Cell> cells;
    for (int c = from; c <= to; c += step) cells.push_back({c, row, kind});
    return cells;
}

std::vector<Cell> Join(std::vector<Cell> a, const std::vector<Cell>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A ground value sets a row only when it is above 0 and below 200. The row is the value divided by
// 16, with halves going to the even row: 24 gives 2, 40 also gives 2, and 56 gives 4. So 199 lands
// in row 12, 200 leaves the column empty, and 8 puts ground in row 0.
TEST_F(LevelFiles, HandMadeSetsLoad) {
    // Placing by key stops at 8 presents, but a load takes the file's count as it is.
    std::string twentyPresents = " 20 \r\n 0 \r\n";
    for (int c = 1; c <= 20; ++c) twentyPresents += NumberLine(c * 8);
    std::string allRow12;
    for (int c = 1; c <= 38; ++c) allRow12 += NumberLine(192);

    // An item's column is its position divided by 8, rounded the same way: 5 gives 1, 308 gives
    // 38, and 309 gives 39, which is outside. It stands one row above the column's ground, or in
    // row 12 if there is none or the ground is in row 0. Presents, bonus presents and enemies are
    // placed in that order, so the later kind wins a shared cell.
    const std::vector<LoadCase> cases = {
        {"the ground window",
         GroundFile({{1, " 0 \r\n"},
                     {2, " 200 \r\n"},
                     {3, " 4080 \r\n"},
                     {4, "-16 \r\n"},
                     {5, " 199 \r\n"},
                     {6, " 24 \r\n"},
                     {7, " 8 \r\n"},
                     {8, "-32768 \r\n"},
                     {9, " 9 \r\n"},
                     {10, " 40 \r\n"},
                     {11, " 56 \r\n"}}),
         " 0 \r\n 0 \r\n", " 0 \r\n",
         {{5, 12, Ground}, {6, 2, Ground}, {7, 0, Ground}, {9, 1, Ground}, {10, 2, Ground}, {11, 4, Ground}},
         0, 0, 0},
        {"an item above ground in row 9 lands in row 8", GroundFile({{3, " 144 \r\n"}}), " 1 \r\n 0 \r\n 24 \r\n",
         " 0 \r\n", {{3, 9, Ground}, {3, 8, Present}}, 1, 0, 0},
        {"ground in row 1 sends items to row 0", GroundFile({{4, " 16 \r\n"}}), " 0 \r\n 0 \r\n", " 1 \r\n 32 \r\n",
         {{4, 1, Ground}, {4, 0, Enemy}}, 0, 0, 1},
        {"a bonus present replaces a present of its column", GroundFile({{5, " 192 \r\n"}}),
         " 1 \r\n 1 \r\n 40 \r\n 40 \r\n", " 0 \r\n", {{5, 12, Ground}, {5, 11, BonusPresent}}, 1, 1, 0},
        {"an enemy replaces both", GroundFile({{6, " 96 \r\n"}}), " 1 \r\n 1 \r\n 48 \r\n 48 \r\n", " 1 \r\n 48 \r\n",
         {{6, 6, Ground}, {6, 5, Enemy}}, 1, 1, 1},
        {"a present count of 20 with 20 lines", allRow12, twentyPresents, " 0 \r\n",
         Join(Row(12, Ground, 1, 38), Row(11, Present, 1, 20)), 20, 0, 0},
        // Each of these extra values would overflow if it were read.
        {"values after the counts are not read", GroundFile({{1, " 192 \r\n"}}) + " 99999 \r\n",
         " 1 \r\n 0 \r\n 8 \r\n 16 \r\n 99999 \r\n", " 0 \r\n 40000 \r\n", {{1, 12, Ground}, {1, 11, Present}}, 1, 0, 0},
        {"negative counts read nothing", GroundFile(), " -3 \r\n-1 \r\n 99999 \r\n", "-7 \r\n 99999 \r\n", {}, -3, -1,
         -7},
        {"carriage returns alone end lines", Repeat(" 4080 \r", 37) + " 192 \r", " 1 \r 0 \r 304 \r", " 1 \r 304 \r",
         {{38, 12, Ground}, {38, 11, Enemy}}, 1, 0, 1},
        // A line feed does not end a number: after each value's blank it
        // stands as an item of its own, worth 0, and within digits it is
        // skipped over.
        {"line feeds alone end lines", Repeat(" 192 \n", 19), "0\n1 \r\n 0 \r\n 8 \r\n", " 0 \r\n",
         Join(Row(12, Ground, 1, 37, 2), {{1, 11, Present}}), 1, 0, 0},
        {"a 1Ah byte ends the data", GroundFile({{2, " 192 \r\n"}}), " 0 \r\n 1 \r\n 16\x1a 99999 \r\n", " 0 \r\n",
         {{2, 12, Ground}, {2, 11, BonusPresent}}, 0, 1, 0},
        {"items in columns without ground stand in row 12", GroundFile({{10, " 8 \r\n"}}), " 1 \r\n 0 \r\n 80 \r\n",
         " 1 \r\n 88 \r\n", {{10, 0, Ground}, {10, 12, Present}, {11, 12, Enemy}}, 1, 0, 1},
        {"positions outside the level are left out", GroundFile(), " 6 \r\n 2 \r\n 4 \r\n 309 \r\n-8 \r\n 32767 \r\n 308 \r\n 5 \r\n 12 \r\n 28 \r\n",
         " 2 \r\n-32768 \r\n 3 \r\n",
         {{38, 12, Present}, {1, 12, Present}, {2, 12, BonusPresent}, {4, 12, BonusPresent}}, 6, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // In the line feed case, 19 copies of 192 fill all 38 columns, because each line feed
        // counts as a 0 for the next column. Ground therefore appears in odd columns only.
        PutBytes("SET.DAT", c.ground);
        PutBytes("SET.PNT", c.items);
        PutBytes("SET.ENE", c.enemies);
        auto run = RunScript(LoadKeys("set"));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.stdoutText, "");
        // Starts empty, so a cell the case doesn't list must be empty after the load.
        LevelGrid expected;
        for (const Cell& cell : c.cells) expected(cell.x, cell.y) = cell.kind;
        // Row 0 and column 0 are compared too, which catches an item written just outside the
        // level, such as position 4, whose column rounds to 0.
        for (int y = 0; y < kGridRows; ++y) {
            for (int x = 0; x < kGridColumns; ++x) {
                EXPECT_EQ(editor.levelGrid(x, y), expected(x, y)) << "cell (" << x << ", " << y << ")";
            }
        }
        EXPECT_EQ(editor.presentsPlaced, c.presents);
        EXPECT_EQ(editor.bonusesPlaced, c.bonuses);
        EXPECT_EQ(editor.enemiesPlaced, c.enemyCount);
        EXPECT_EQ(editor.cursor.x, 1);
        EXPECT_EQ(editor.cursor.y, 1);
    }
}

// Number items as a hand-made enemies file gives them, through a whole load:
// the count or the message that stands where "LEVEL LOADED!" would.
TEST_F(LevelFiles, NumberItemsWithoutDigitsLoadAsZero) {
    const struct {
        std::string item;
        // A -7 here is not read from the item: it is the count of the set loaded before, kept
        // because the load failed.
        int count;  // the enemies count after the load
        const char* message;
    } cases[] = {
        {".%", 0, "LEVEL LOADED!"},       {".&", 0, "LEVEL LOADED!"},     {"E%", 0, "LEVEL LOADED!"},
        {"D&", 0, "LEVEL LOADED!"},       {"-.E%", 0, "LEVEL LOADED!"},   {".", 0, "LEVEL LOADED!"},
        {"abc", 0, "LEVEL LOADED!"},      {"-", 0, "LEVEL LOADED!"},      {"0%", 0, "LEVEL LOADED!"},
        {"-2%", -2, "LEVEL LOADED!"},     {"1.5%", -7, "Type mismatch"},  {"40000%", -7, "Type mismatch"},
        {"1.5&", -7, "Type mismatch"},    {"0.%", -7, "Type mismatch"},   {"40000", -7, "Overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("item '" + c.item + "'");
        // The other two files are valid, so the item in the enemies file alone decides the
        // outcome.
        PutBytes("SET.DAT", GroundFile());
        PutBytes("SET.PNT", " 0 \r\n 0 \r\n");
        PutBytes("SET.ENE", c.item + " \r\n");
        // A count the loaded value replaces, or a failed load keeps.
        PutBytes("SEVEN.DAT", GroundFile());
        PutBytes("SEVEN.PNT", " 0 \r\n 0 \r\n");
        // A negative count needs no positions after it, and -7 differs from every value the items
        // load as, so a kept count can't be mistaken for a new one.
        PutBytes("SEVEN.ENE", " -7 \r\n");
        // The first load runs through to the editor again; the second stops at its wait, while row
        // 6 still shows the message.
        auto run = RunScript(LoadKeys("seven") + testing::LoadUntilWait("set"));
        EXPECT_EQ(testing::TrimRight(run.Row(6)), c.message);
        EXPECT_EQ(editor.enemiesPlaced, c.count);
        EXPECT_EQ(run.stdoutText, "");
    }
}

// Row 0 lies outside the level: loading writes there, and emptying the
// level for the next load leaves it alone.
TEST_F(LevelFiles, RowZeroSurvivesTheNextLoad) {
    // Ground value 16 is row 1 and position 32 is column 4, so the present goes to row 0 of that
    // column.
    PutBytes("HIGH.DAT", GroundFile({{4, " 16 \r\n"}}));
    PutBytes("HIGH.PNT", " 1 \r\n 0 \r\n 32 \r\n");
    PutBytes("HIGH.ENE", " 0 \r\n");
    PutBytes("FLAT.DAT", GroundFile({{4, " 192 \r\n"}}));
    PutBytes("FLAT.PNT", " 0 \r\n 0 \r\n");
    PutBytes("FLAT.ENE", " 0 \r\n");
    // All three steps share one run because the grid must carry over from the first load to the
    // second.
    auto run = RunScript(LoadKeys("high") + LoadKeys("flat") + SaveKeys("again"));
    EXPECT_EQ(editor.levelGrid(4, 0), Present);
    EXPECT_EQ(editor.levelGrid(4, 1), Empty);
    EXPECT_EQ(editor.levelGrid(4, 12), Ground);
    // The count comes from FLAT.PNT, although HIGH's present still stands in row 0.
    EXPECT_EQ(editor.presentsPlaced, 0);
    // Nor is it saved.
    EXPECT_EQ(FileBytes("AGAIN.DAT"), GroundFile({{4, " 192 \r\n"}}));
    EXPECT_EQ(FileBytes("AGAIN.PNT"), " 0 \r\n 0 \r\n");
}

}  // namespace
}  // namespace tilepad
