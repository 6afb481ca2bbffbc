// tilepad-merge's merge over three files' bytes: what merges as a level,
// what is a conflict and how it is told, which sides are no files the
// editor writes; and the merged file's bytes against the editor's own save.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "level/level.h"
#include "level/level_file_set.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"
#include "tools/level_merge.h"

namespace tilepad {
namespace {

using testing::GroundFile;
using testing::NumberLine;
using testing::NumberLines;
using Texts = std::vector<std::string>;

// A ground file as the editor writes it: column -> row.
std::string GroundOf(const std::map<int, int>& rows) {
    std::map<int, std::string> lines;
    for (const auto& [c, r] : rows) lines[c] = NumberLine(r * 16);
    return GroundFile(lines);
}

// An items file as the editor writes it: the counts are the columns'.
std::string Items(const std::set<int>& presents, const std::set<int>& bonuses) {
    std::string bytes = NumberLine(static_cast<int>(presents.size())) + NumberLine(static_cast<int>(bonuses.size()));
    for (int c : presents) bytes += NumberLine(c * 8);
    for (int c : bonuses) bytes += NumberLine(c * 8);
    return bytes;
}

std::string Enemies(const std::set<int>& columns) {
    // One count, then a column times 8 for each enemy: Enemies({1, 5}) gives 2, 8 and 40.
    std::string bytes = NumberLine(static_cast<int>(columns.size()));
    for (int c : columns) bytes += NumberLine(c * 8);
    return bytes;
}

std::string Lf(std::string bytes) {
    // Erasing one character at the match takes out the CR and leaves the LF. Each pass removes one
    // pair, so the loop ends when find reports npos.
    for (std::size_t at; (at = bytes.find("\r\n")) != std::string::npos;) bytes.erase(at, 1);
    return bytes;
}

// A case expects either merged bytes or conflict messages. The test reads which one from conflicts
// being empty, so a case with messages leaves merged empty.
struct MergeCase {
    const char* what;
    LevelFileKind kind;
    // Whole file contents, not names. An empty base stands for a file added on both sides and
    // still merges, while an empty ours or theirs is refused as a level file.
    std::string base, ours, theirs;
    std::string merged;  // the expected file, empty for a conflict
    // Compared as a whole, so wording and order both count: when two sides are refused, ours is
    // told before theirs.
    Texts conflicts;
};

// The expected results follow a three-way rule per column: a side that differs from the base wins,
// and two sides that differ from it in different ways conflict. Enemies {1, 2} in the base, {1, 2,
// 3} in ours and {2} in theirs give {2, 3}. The limit of 8 is judged on the result: sides of 6 and
// 7 presents are each allowed, but their union of 9 is a conflict.
std::vector<MergeCase> Cases() {
    using K = LevelFileKind;
    // Only the columns in dispute are told. Where column 5 moves from row 9 to 8 and to 10, column
    // 7 also changes, but in ours alone, so no message names it.
    return {
        {"neighbouring columns", K::Ground, GroundOf({{5, 9}}), GroundOf({{5, 9}, {6, 10}}), GroundOf({{5, 9}, {4, 8}}),
         GroundOf({{4, 8}, {5, 9}, {6, 10}}), {}},
        {"one side removes a column's ground, the other changes another", K::Ground, GroundOf({{5, 9}, {6, 9}}),
         GroundOf({{6, 9}}), GroundOf({{5, 9}, {6, 3}}), GroundOf({{6, 3}}), {}},
        {"the same change on both sides", K::Ground, GroundOf({}), GroundOf({{1, 12}}), GroundOf({{1, 12}}), GroundOf({{1, 12}}),
         {}},
        {"one column changed differently", K::Ground, GroundOf({{5, 9}, {7, 2}}), GroundOf({{5, 8}, {7, 3}}),
         GroundOf({{5, 10}, {7, 2}}), "",
         {"column 5: ours ground in row 8, theirs ground in row 10, base ground in row 9"}},
        {"ground removed on one side, moved on the other", K::Ground, GroundOf({{38, 12}}), GroundOf({}), GroundOf({{38, 11}}),
         "", {"column 38: ours no ground, theirs ground in row 11, base ground in row 12"}},
        {"added on both sides: no base", K::Ground, "", GroundOf({{2, 4}}), GroundOf({{3, 4}}), GroundOf({{2, 4}, {3, 4}}), {}},
        {"both add an enemy", K::Enemies, Enemies({1}), Enemies({1, 5}), Enemies({1, 9}), Enemies({1, 5, 9}), {}},
        {"one adds an enemy, the other removes one", K::Enemies, Enemies({1, 2}), Enemies({1, 2, 3}), Enemies({2}),
         Enemies({2, 3}), {}},
        {"presents and bonus presents in other columns", K::Items, Items({1}, {}), Items({1, 2}, {}), Items({1}, {3}),
         Items({1, 2}, {3}), {}},
        {"presents up to 8", K::Items, Items({1, 2, 3, 4}, {}), Items({1, 2, 3, 4, 5, 6}, {}),
         Items({1, 2, 3, 4, 7, 8}, {}), Items({1, 2, 3, 4, 5, 6, 7, 8}, {}), {}},
        {"presents past 8", K::Items, Items({1, 2, 3, 4}, {}), Items({1, 2, 3, 4, 5, 6}, {}),
         Items({1, 2, 3, 4, 7, 8, 9}, {}), "",
         {"presents: ours 6, theirs 7, base 4: 9 after the merge (columns 1 2 3 4 5 6 7 8 9), more than 8"}},
        {"enemies past 8", K::Enemies, Enemies({}), Enemies({1, 2, 3, 4, 5}), Enemies({6, 7, 8, 9}), "",
         {"enemies: ours 5, theirs 4, base 0: 9 after the merge (columns 1 2 3 4 5 6 7 8 9), more than 8"}},
        // A side that holds more than 8 already keeps them.
        {"a side with 9 from elsewhere", K::Items, Items({1, 2, 3, 4, 5, 6, 7, 8, 9}, {}),
         Items({1, 2, 3, 4, 5, 6, 7, 8, 9}, {20}), Items({1, 2, 3, 4, 5, 6, 7, 8, 10}, {}),
         Items({1, 2, 3, 4, 5, 6, 7, 8, 10}, {20}), {}},
        {"a present and a bonus present brought into one column", K::Items, Items({}, {}), Items({9}, {}),
         Items({}, {9}), "",
         {"column 9: ours a present, theirs a bonus present, base neither: a present and a bonus present in one column "
          "load into one cell"}},
        // The editor itself can save both kinds in one column (in two rows).
        {"both kinds in one column on one side already", K::Items, Items({9}, {9}), Items({9}, {9, 10}),
         Items({9, 11}, {9}), Items({9, 11}, {9, 10}), {}},

        // Sides that are not files the editor writes.
        {"LF line ends on one side", K::Ground, GroundOf({}), GroundOf({{1, 2}}), Lf(GroundOf({{2, 2}})), "",
         {"theirs is not a level file the editor writes: line 1: line ends are LF; the editor writes CR LF "
          "(tilepad-check --fix rewrites them)"}},
        {"garbage", K::Items, Items({}, {}), "abc\r\nxyz\r\n", Items({3}, {}), "",
         {"ours is not a level file the editor writes: line 1: text \"abc\" is no number line the editor writes "
          "(such as \" 16 \")"}},
        {"binary bytes", K::Enemies, Enemies({}), Enemies({1}), std::string("\x8f\x11q\xd4\r\n", 6), "",
         {"theirs is not a level file the editor writes: line 1: byte 0x8F is no text of a level file"}},
        {"an empty side", K::Enemies, Enemies({}), "", Enemies({1}), "",
         {"ours is not a level file the editor writes: the file is empty"}},
        {"a count that does not match its lines", K::Items, Items({}, {}), NumberLines({2, 0, 40}), Items({3}, {}), "",
         {"ours is not a level file the editor writes: line 1: present count 2 and bonus present count 0 call for 2 "
          "position lines, 1 follows; the editor writes counts that match their lines"}},
        {"a ground value the editor never writes", K::Ground, GroundFile({{4, NumberLine(24)}}), GroundOf({}), GroundOf({{1, 1}}),
         "",
         {"base is not a level file the editor writes: line 4: ground value 24 of column 4 is not one the editor "
          "writes (a row times 16, 16 to 192, or 4080 for no ground)"}},
        {"a ground file too short", K::Ground, GroundOf({}), NumberLines({16}), GroundOf({}), "",
         {"ours is not a level file the editor writes: the ground file holds 1 line; the editor writes 38, one a "
          "column"}},
        {"positions out of order", K::Enemies, Enemies({}), NumberLines({2, 48, 40}), Enemies({}), "",
         {"ours is not a level file the editor writes: line 3: enemy position 40 follows 48; the editor writes each "
          "column once, in ascending order"}},
        {"a position between columns", K::Enemies, Enemies({}), Enemies({}), NumberLines({1, 44}), "",
         {"theirs is not a level file the editor writes: line 2: enemy position 44 is not one the editor writes (a "
          "column times 8, 8 to 304)"}},
        {"leading zeros and no final blank", K::Enemies, Enemies({}), " 01 \r\n 8 \r\n", " 1 \r\n 8\r\n", "",
         {"ours is not a level file the editor writes: line 1: text \" 01 \" is no number line the editor writes "
          "(such as \" 16 \")",
          "theirs is not a level file the editor writes: line 2: text \" 8\" is no number line the editor writes "
          "(such as \" 16 \")"}},
    };
}

class MergeTest : public testing::ScratchDirectoryTest {
protected:
    MergeTest() : ScratchDirectoryTest("tilepad-merge-") {}
};

TEST_F(MergeTest, MergesAsLevels) {
    for (const MergeCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        const LevelMergeResult result = MergeLevelFileBytes(c.kind, c.base, c.ours, c.theirs);
        EXPECT_EQ(result.conflicts, c.conflicts);
        // Stops the whole test at the first case that merges when it should not, or the reverse;
        // the cases after it do not run. A mismatch in the messages alone lets the loop go on.
        ASSERT_EQ(result.merged.has_value(), c.conflicts.empty());
        if (result.merged) {
            // Comparing written bytes rather than levels also checks counts, order and line ends.
            EXPECT_EQ(EditorBytesOf(*result.merged), c.merged);
        }
    }
}

// The bytes written for a merge are the editor's save of that level, file
// by file, whatever else the level holds.
TEST_F(MergeTest, MergedBytesAreTheEditorsSave) {
    Level level;
    for (int c = 1; c <= kLevelColumns; ++c) {
        // Columns 4, 8, 12 and so on stay empty, so the ground file also has to carry lines
        // without ground.
        if (c % 4 == 0) continue;
        // Rows run from 2 to 12 here, since the columns that would give row 1 are multiples of 12
        // and already skipped. The presents in row 1 therefore never replace ground.
        const int ground = 1 + c % 12;
        level.levelGrid(c, ground) = Ground;
        if (c % 3 == 0) level.levelGrid(c, 1) = Present;
        // Later assignments win where rows coincide. In column 30 the bonus present replaces the
        // present in row 1, which leaves 8 presents over 38 columns, and in column 25 it replaces
        // the ground in row 2. Column 15 keeps a present in row 1 and a bonus present in row 2.
        if (c % 5 == 0) level.levelGrid(c, 1 + c % 2) = BonusPresent;
        // Column 35 has its ground in row 12 too, so the enemy takes that cell and the column is
        // saved without ground.
        if (c % 7 == 0) level.levelGrid(c, 12) = Enemy;
    }
    WriteLevelFileSet(level, "SAVED");
    // Must stay in the order of kLevelFileExtensions, because one index picks both the kind and
    // the file to read.
    const LevelFileKind kinds[] = {LevelFileKind::Ground, LevelFileKind::Items, LevelFileKind::Enemies};
    for (std::size_t f = 0; f < 3; ++f) {
        SCOPED_TRACE(kLevelFileExtensions[f]);
        const std::string saved = testing::FileBytes(std::string("SAVED") + kLevelFileExtensions[f]);
        const ParsedLevelFile parsed = ParseLevelFile(kinds[f], saved);
        ASSERT_TRUE(parsed.content) << parsed.fault;
        // Parsing and writing again must lose nothing; the merge result below goes through the
        // same writer.
        EXPECT_EQ(EditorBytesOf(*parsed.content), saved);
        // Merged with itself, a file is itself.
        const LevelMergeResult same = MergeLevelFileBytes(kinds[f], saved, saved, saved);
        ASSERT_TRUE(same.merged);
        EXPECT_EQ(EditorBytesOf(*same.merged), saved);
    }
}

TEST(MergeKinds, ByExtension) {
    // The extension alone decides, in upper, lower or mixed case, and a directory in front does
    // not matter.
    EXPECT_EQ(LevelFileKindOf("levels/HILLS.DAT"), LevelFileKind::Ground);
    EXPECT_EQ(LevelFileKindOf("hills.pnt"), LevelFileKind::Items);
    EXPECT_EQ(LevelFileKindOf("A.Ene"), LevelFileKind::Enemies);
    EXPECT_EQ(LevelFileKindOf("notes.txt"), std::nullopt);
    // A bare name without a dot has no extension, even when it spells one.
    EXPECT_EQ(LevelFileKindOf("DAT"), std::nullopt);
}

}  // namespace
}  // namespace tilepad
