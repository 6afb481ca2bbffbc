// tilepad-check: the findings on hand-made level file sets, one set per
// finding, the editor's own sets without findings, failures with the
// editor's messages, exit codes and --quiet.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "level/level.h"
#include "level/level_file_set.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"
#include "tools/check_command.h"
#include "tools/check_level_set.h"
#include "tools/check_text.h"
#include "base/option_table.h"

namespace tilepad {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::GroundFile;
using testing::NumberLine;
using testing::NumberLines;
using testing::PutBytes;
using Texts = std::vector<std::string>;

// The tests use bare names such as S.DAT. They resolve inside the scratch directory, which the
// base class enters before each test, so sets of one test are not seen by another.
class CheckTest : public testing::ScratchDirectoryTest {
protected:
    CheckTest() : ScratchDirectoryTest("tilepad-check-") {}
};

// Ground in row 9 (y 144) in columns 5, 6 and 7, where the items below land
// in row 8 without a finding of their own.
// The bytes with each CR LF made a LF alone, as a Linux text editor saves.
std::string LfOnly(std::string bytes) {
    // Erasing one byte at the match removes the CR and leaves the LF, so " 144 \r\n" becomes " 144
    // \n". Each pass removes one pair, which ends the loop; a CR without a LF after it stays.
    for (std::size_t at; (at = bytes.find("\r\n")) != std::string::npos;) bytes.erase(at, 1);
    return bytes;
}

// GroundFile fills the remaining columns with 4080, so an item placed outside columns 5 to 7 falls
// to the floor in row 12 and brings a warning of its own. New cases should keep to positions 40,
// 48 and 56 unless they want that warning.
std::string Ground9() { return GroundFile({{5, NumberLine(144)}, {6, NumberLine(144)}, {7, NumberLine(144)}}); }

// One level file set as raw bytes, with what the checker must say about it. The three files are
// written under the name S, which is why the expected texts begin with S.DAT, S.PNT or S.ENE.
struct SetCase {
    const char* what;
    std::string ground, items, enemies;
    // Compared as a whole vector, so the order counts too, and a note stands as an entry of its
    // own right after the finding it explains.
    Texts findings;     // FILE:LINE: message
    std::string failure;  // likewise; empty when the set loads
};

// Renders findings the way the command prints them, so a mismatch shows readable lines and the
// tests cover position, severity and wording at once.
Texts FindingTexts(const SetReport& report) {
    Texts texts;
    for (const CheckFinding& f : report.findings) texts.push_back(FindingText(f));
    return texts;
}

// A set that loads gives an empty text, so comparing it with an empty expectation also asserts
// that the load succeeded.
std::string FailureText(const SetReport& report) { return report.failure ? FindingText(*report.failure) : ""; }

// The default for failure lets the many sets that load leave it out. A case with both findings and
// a failure is possible: the checker still reports what it saw in a set that does not load.
SetCase Case(const char* what, std::string ground, std::string items, std::string enemies, Texts findings,
             std::string failure = "") {
    return SetCase{what, std::move(ground), std::move(items), std::move(enemies), std::move(findings), std::move(failure)};
}

// The table is built by a function because its rows share prepared files. A row that needs other
// ground makes its own, so that the finding under test is not mixed with findings about missing
// ground.
std::vector<SetCase> Cases() {
    const std::string g9 = Ground9();
    // An items file opens with two counts, presents and then bonus presents; an enemies file opens
    // with one. These are the smallest files of each kind that load and give no finding.
    const std::string none = NumberLines({0, 0});
    const std::string noEnemies = NumberLines({0});
    std::map<int, std::string> rows9;
    // Nine columns with ground in row 9 carry the nine bonus presents at 8 to 72, so that case
    // brings the warning about the limit of 8 and none about the floor.
    for (int c = 1; c <= 9; ++c) rows9[c] = NumberLine(144);
    const std::string nineGrounds = GroundFile(rows9);
    return {
        // Counts against the lines that follow them.
        Case("a present count larger than its lines", g9, NumberLines({2, 0, 40}), noEnemies, {"S.PNT:1: error: present count 2 and bonus present count 0 call for 2 positions, 1 follows; the editor writes counts that match their position lines"}, "S.PNT: error: Input past end of file: the items file holds fewer values than its counts call for; the editor does not load this set"),
        Case("an enemy count larger than its lines", g9, none, NumberLines({3, 40, 48}), {"S.ENE:1: error: enemy count 3 calls for 3 positions, 2 follow; the editor writes counts that match their position lines"}, "S.ENE: error: Input past end of file: the enemies file holds fewer values than its counts call for; the editor does not load this set"),
        Case("a count smaller than its lines", g9, NumberLines({1, 0, 40, 48}), noEnemies, {"S.PNT:1: error: present count 1 and bonus present count 0 call for 1 position, 2 follow; the editor writes counts that match their position lines",
              "S.PNT:4: error: 1 value after the positions the counts call for is never read; correct the counts or remove it"}),
        // The present count falls short and the bonus count takes the rest:
        // the present line is read as a bonus present.
        Case("counts that divide the lines wrongly", g9, NumberLines({0, 1, 40}), noEnemies, {}),
        Case("a negative count", g9, NumberLines({-1, 0, 40}), noEnemies, {"S.PNT:1: error: present count -1 is negative: no present positions are read; the editor writes the number of its position lines",
              "S.PNT:1: error: present count -1 and bonus present count 0 call for 0 positions, 1 follows; the editor writes counts that match their position lines",
              "S.PNT:3: error: 1 value after the positions the counts call for is never read; correct the counts or remove it"}),
        Case("a count above the limit", nineGrounds, NumberLines({0, 9, 8, 16, 24, 32, 40, 48, 56, 64, 72}), noEnemies, {"S.PNT:2: warning: bonus present count 9 is above 8: placing a bonus present is refused until it is below 8; remove 1 to keep to the editor's limit"}),
        Case("values after the ground file's 38th", GroundFile() + NumberLines({16, 32}), none, noEnemies, {"S.DAT:39: error: 2 values after the 38th are never read; the editor writes 38, one a column"}),
        Case("a ground file too short", NumberLines({16, 32}), none, noEnemies, {"S.DAT: error: holds 2 values for 38 columns; the editor writes 38, one a column"}, "S.DAT: error: Input past end of file: the ground file holds fewer values than its 38 columns; the editor does not load this set"),

        // Ground values.
        Case("ground values outside the window",
             GroundFile({{1, NumberLine(0)}, {2, NumberLine(200)}, {3, NumberLine(-16)}, {4, NumberLine(4080)}}), none,
             noEnemies, {"S.DAT:1: error: ground value 0 of column 1 is outside 1 to 199: the column has no ground; the editor writes a row times 16 (16 to 192), or 4080 for no ground",
              "S.DAT:2: error: ground value 200 of column 2 is outside 1 to 199: the column has no ground; the editor writes a row times 16 (16 to 192), or 4080 for no ground",
              "S.DAT:3: error: ground value -16 of column 3 is outside 1 to 199: the column has no ground; the editor writes a row times 16 (16 to 192), or 4080 for no ground"}),
        Case("ground sent to row 0", GroundFile({{2, NumberLine(1)}, {3, NumberLine(8)}}), none, noEnemies, {"S.DAT:2: error: ground value 1 of column 2 is read as row 0, outside the level: the column has no ground; the editor writes a row times 16 (16 to 192), or 4080 for no ground",
              "S.DAT:3: error: ground value 8 of column 3 is read as row 0, outside the level: the column has no ground; the editor writes a row times 16 (16 to 192), or 4080 for no ground"}),
        // Halves go to the even row: 24 is 1.5 rows, 40 is 2.5.
        Case("ground values between rows",
             GroundFile({{1, NumberLine(24)}, {2, NumberLine(40)}, {3, NumberLine(199)}, {4, NumberLine(9)}}), none,
             noEnemies, {"S.DAT:1: error: ground value 24 of column 1 is read as row 2; the editor writes a row times 16 (16 to 192), or 4080 for no ground",
              "S.DAT:2: error: ground value 40 of column 2 is read as row 2; the editor writes a row times 16 (16 to 192), or 4080 for no ground",
              "S.DAT:3: error: ground value 199 of column 3 is read as row 12; the editor writes a row times 16 (16 to 192), or 4080 for no ground",
              "S.DAT:4: error: ground value 9 of column 4 is read as row 1; the editor writes a row times 16 (16 to 192), or 4080 for no ground"}),

        // Where items land.
        Case("an item sent to row 0", GroundFile({{5, NumberLine(16)}}), NumberLines({1, 0, 40}), noEnemies, {"S.PNT:3: warning: present in column 5 is sent to row 0 by the ground in row 1: counted, never shown or saved; move the ground of column 5 lower"}),
        Case("an item standing on the floor", GroundFile(), none, NumberLines({1, 40}), {"S.ENE:2: warning: enemy in column 5 stands on the floor in row 12: the column has no ground; place ground under it"}),
        // Ground in row 0 is no ground of the level: the item falls through.
        Case("an item over ground in row 0", GroundFile({{5, NumberLine(8)}}), NumberLines({0, 1, 40}), noEnemies, {"S.DAT:5: error: ground value 8 of column 5 is read as row 0, outside the level: the column has no ground; the editor writes a row times 16 (16 to 192), or 4080 for no ground",
              "S.PNT:3: warning: bonus present in column 5 stands on the floor in row 12: the column has no ground; place ground under it"}),
        Case("positions outside the level", g9, NumberLines({3, 0, 4, 312, -8}), noEnemies, {"S.PNT:3: error: position 4 is outside the level (column 0): the present is left out; the editor writes a column times 8 (8 to 304)",
              "S.PNT:4: error: position 312 is outside the level (column 39): the present is left out; the editor writes a column times 8 (8 to 304)",
              "S.PNT:5: error: position -8 is outside the level (column -1): the present is left out; the editor writes a column times 8 (8 to 304)"}),
        Case("two items in one cell", g9, NumberLines({1, 1, 40, 40}), NumberLines({1, 40}), {"S.PNT:4: warning: bonus present in column 5, row 8 replaces the present of S.PNT line 3: they load into one cell; move one of them to another column",
              "S.PNT:3: note: the present it replaces was read here",
              "S.ENE:2: warning: enemy in column 5, row 8 replaces the bonus present of S.PNT line 4: they load into one cell; move one of them to another column",
              "S.PNT:4: note: the bonus present it replaces was read here"}),
        Case("two presents in one column", g9, NumberLines({2, 0, 40, 40}), noEnemies, {"S.PNT:4: error: present in column 5, row 8 replaces the present of S.PNT line 3; the editor writes one position line a column",
              "S.PNT:3: note: the present it replaces was read here"}),
        // 36 is 4.5 columns: the even neighbour, 4, which has no ground.
        Case("positions between columns", g9, NumberLines({2, 0, 44, 36}), noEnemies, {"S.PNT:3: error: position 44 is read as column 6; the editor writes a column times 8 (8 to 304)",
              "S.PNT:4: error: position 36 is read as column 4; the editor writes a column times 8 (8 to 304)",
              "S.PNT:4: error: present in column 4 follows one in column 6; the editor writes positions in ascending "
              "column order",
              "S.PNT:4: warning: present in column 4 stands on the floor in row 12: the column has no ground; place ground under it"}),

        // Each kind's own order: the bonus present after column 6 is no fault.
        Case("positions out of order", g9, NumberLines({2, 1, 48, 40, 56}), NumberLines({2, 56, 48}),
             {"S.PNT:4: error: present in column 5 follows one in column 6; the editor writes positions in ascending "
              "column order",
              "S.ENE:2: warning: enemy in column 7, row 8 replaces the bonus present of S.PNT line 5: they load into "
              "one cell; move one of them to another column",
              "S.PNT:5: note: the bonus present it replaces was read here",
              "S.ENE:3: error: enemy in column 6 follows one in column 7; the editor writes positions in ascending "
              "column order",
              "S.ENE:3: warning: enemy in column 6, row 8 replaces the present of S.PNT line 3: they load into one "
              "cell; move one of them to another column",
              "S.PNT:3: note: the present it replaces was read here"}),
        // Number text other than the editor's own number lines.
        Case("no blank before the line end", g9, " 1 \r\n 0 \r\n40\r\n", noEnemies, {"S.PNT:3: error: text \"40\\r\\n\" is read as 40; the editor writes \" 40 \\r\\n\""}),
        Case("a plus sign and extra blanks", GroundFile({{5, "+144  \r\n"}, {6, "   144 \r\n"}}), none, noEnemies, {"S.DAT:5: error: text \"+144  \\r\\n\" is read as 144; the editor writes \" 144 \\r\\n\"",
              "S.DAT:6: error: text \"   144 \\r\\n\" is read as 144; the editor writes \" 144 \\r\\n\""}),
        // A line end other than CR LF is one finding, the cause, instead of
        // the values it misreads: a LF is no end of an item.
        Case("line feeds alone after a blank", g9, none, " 0 \n", {"S.ENE:1: error: line ends are LF; the editor writes CR LF (tilepad-check --fix rewrites them)"}),
        Case("line feeds alone", g9, "0\n0\n", noEnemies, {"S.PNT:1: error: line ends are LF, and line 1 is no number line the editor writes even with CR LF: this is not a level file the editor writes (--fix mends only line ends)"}, "S.PNT: error: Input past end of file: the items file holds fewer values than its counts call for; the editor does not load this set"),
        // The load fails before it opens the enemies file, whose line ends
        // are told all the same.
        Case("line ends in a file the load never reached", g9, "0\n0\n", " 0 \n", {"S.PNT:1: error: line ends are LF, and line 1 is no number line the editor writes even with CR LF: this is not a level file the editor writes (--fix mends only line ends)",
              "S.ENE:1: error: line ends are LF; the editor writes CR LF (tilepad-check --fix rewrites them)"}, "S.PNT: error: Input past end of file: the items file holds fewer values than its counts call for; the editor does not load this set"),
        Case("carriage returns alone", g9, "0\r0\r", noEnemies, {"S.PNT:1: error: line ends are CR, and line 1 is no number line the editor writes even with CR LF: this is not a level file the editor writes (--fix mends only line ends)"}),
        Case("a mix of line ends", g9, " 1 \r\n 0 \r\n 40 \n", noEnemies, {"S.PNT:3: error: line ends are a mix of CR LF and LF; the editor writes CR LF (tilepad-check --fix rewrites them)"}),
        // The whole set saved again with LF line ends: every other column
        // read as empty, and counts misread, told as one finding a file.
        Case("a set saved with LF line ends", LfOnly(g9), LfOnly(NumberLines({1, 0, 40})), LfOnly(NumberLines({1, 48})), {"S.DAT:1: error: line ends are LF; the editor writes CR LF (tilepad-check --fix rewrites them)",
              "S.PNT:1: error: line ends are LF; the editor writes CR LF (tilepad-check --fix rewrites them)",
              "S.ENE:1: error: line ends are LF; the editor writes CR LF (tilepad-check --fix rewrites them)"}),
        // Line ends after a 1Ah byte are never read.
        Case("a LF after the end of the data", g9, none, " 0 \r\n\x1A\n", {"S.ENE:2: error: a 1Ah byte ends the data: it and the 1 byte after it are never read; the editor writes no 1Ah byte"}),
        Case("a 1Ah byte and what follows", g9, none, " 0 \r\n\x1A 1 \r\n 40 \r\n", {"S.ENE:2: error: a 1Ah byte ends the data: it and the 11 bytes after it are never read; the editor writes no 1Ah byte"}),
        Case("no line end at the end", g9, none, " 0", {"S.ENE:1: error: text \" 0\" is read as 0; the editor writes \" 0 \\r\\n\""}),
        Case("blanks after the last line", g9, none, " 0 \r\n   ", {"S.ENE:2: error: text \"   \" after the last value holds no value; the editor writes nothing after the last number line"}),
        Case("an empty line", g9, " 0 \r\n\r\n", noEnemies, {"S.PNT:2: error: text \"\\r\\n\" is no number: it is read as 0; the editor writes number lines such as \" 16 \\r\\n\""}),
        Case("commas", g9, " 1, 0, 40 \r\n", noEnemies, {"S.PNT:1: error: text \" 1,\" is read as 1; the editor writes \" 1 \\r\\n\"",
              "S.PNT:1: error: text \" 0,\" is read as 0; the editor writes \" 0 \\r\\n\""}),
        Case("a value that is no 16-bit number, never read", g9, none, " 0 \r\n 99999 \r\n", {"S.ENE:1: error: enemy count 0 calls for 0 positions, 1 follows; the editor writes counts that match their position lines",
              "S.ENE:2: error: 1 value after the positions the counts call for is never read; correct the counts or remove it",
              "S.ENE:2: error: text \" 99999 \\r\\n\" is not a 16-bit number: Overflow (-32768 to 32767)"}),

        // Failures: the editor's messages.
        Case("an empty items file", g9, "", noEnemies, {},
             "S.PNT: error: Input past end of file: the items file is empty, or holds only blanks; the editor does not "
             "load this set"),
        Case("an overflowing count", g9, " 99999 \r\n 0 \r\n", noEnemies, {}, "S.PNT:1: error: Overflow: \"99999\" is outside -32768 to 32767, the range of a 16-bit number; the editor does not load this set"),
        Case("a fraction with a type mark", g9, " 1.5% \r\n 0 \r\n", noEnemies, {}, "S.PNT:1: error: Type mismatch: \"1.5%\" ends in a type mark that does not fit its number; the editor does not load this set"),
    };
}

// Runs the whole table in one scratch directory. The checks are EXPECTs, so one failing set does
// not hide the results of those after it.
TEST_F(CheckTest, FindingsOfHandMadeSets) {
    for (const SetCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        // All three files are replaced for each case, so nothing of the previous set is left to
        // influence the next one.
        PutBytes("S.DAT", c.ground);
        PutBytes("S.PNT", c.items);
        PutBytes("S.ENE", c.enemies);
        // The report keeps findings and load failure apart. Both are compared, since a case can
        // expect findings together with a failure, or a failure with no findings at all.
        const SetReport report = CheckLevelSet("S");
        EXPECT_EQ(FindingTexts(report), c.findings);
        EXPECT_EQ(FailureText(report), c.failure);
    }
}

// What the editor writes loads without a finding, under its own name in any
// case of letters.
TEST_F(CheckTest, TheEditorsOwnSetHasNoFindings) {
    // Builds a level with ground in each column and items standing directly on it, so that none
    // falls to the floor or is sent to row 0, either of which would bring a warning.
    Level level;
    for (int c = 1; c <= kLevelColumns; ++c) {
        // The remainder runs from 0 to 10, which puts ground in rows 2 to 12. The row above it is
        // then 1 to 11, inside the level: column 10 has ground in row 12, column 11 in row 2.
        const int groundRow = 2 + c % 11;
        level.levelGrid(c, groundRow) = Ground;
        // Where several conditions hold, the later assignment wins, so a cell holds one item.
        // Column 6 ends as a bonus present, columns 9 and 16 as enemies. Seven bonus presents
        // remain, which stays within the limit of 8 that the checker warns about.
        if (c % 3 == 0) level.levelGrid(c, groundRow - 1) = Present;
        if (c % 5 == 1) level.levelGrid(c, groundRow - 1) = BonusPresent;
        if (c % 7 == 2) level.levelGrid(c, groundRow - 1) = Enemy;
    }
    WriteLevelFileSet(level, "PLAIN");
    // The files are stored as PLAIN.*, so the lower-case name shows that a set is found whatever
    // the case of its letters.
    for (const char* name : {"PLAIN", "plain"}) {
        SCOPED_TRACE(name);
        const SetReport report = CheckLevelSet(name);
        EXPECT_EQ(FindingTexts(report), Texts{});
        EXPECT_EQ(FailureText(report), "");
    }

    // A level without ground or items is the other extreme: columns without ground are no fault by
    // themselves, since there is no item that would fall to the floor.
    WriteLevelFileSet(Level{}, "EMPTY");
    EXPECT_EQ(FindingTexts(CheckLevelSet("EMPTY")), Texts{});
}

// Covers sets that fail on opening: a missing file, a name the editor refuses, a path that leads
// nowhere, and something that is not a file. No value is read wrongly here, so findings stay empty
// and the failure carries the whole message.
TEST_F(CheckTest, SetsThatCannotBeOpened) {
    // Each set is incomplete at a different place: S lacks its enemies file, ABCDEFGH both its
    // items and enemies files. The files are opened in the order ground, items, enemies, so the
    // failure names the first one that is absent.
    PutBytes("S.DAT", Ground9());
    PutBytes("S.PNT", NumberLines({0, 0}));
    PutBytes("ABCDEFGH.DAT", Ground9());
    // Ends each message in the table, because none of these sets loads.
    const std::string notLoaded = "; the editor does not load this set";
    // Shared start of the refusals; what follows it in each row tells which part of the rule the
    // name breaks.
    const std::string rule =
        "a level name is 1 to 8 characters without a dot, to which the editor adds .DAT, .PNT and .ENE (8.3 names)";
    // Names on both sides of the length limit are included. ABCDEFGH has exactly 8 characters,
    // passes the rule and fails later on its missing items file, while LONGLEVEL has 9 and is
    // refused. A refused name is reported against .DAT, the first file of a set.
    const struct {
        std::string name;
        std::string failure;
    } cases[] = {
        {"MISSING", "MISSING.DAT: error: File not found: the set's ground file is missing" + notLoaded},
        {"S", "S.ENE: error: File not found: the set's enemies file is missing" + notLoaded},
        {"LONGLEVEL", "LONGLEVEL.DAT: error: Bad file name: " + rule + "; LONGLEVEL has 9" + notLoaded},
        {"LEVEL07EXTRA", "LEVEL07EXTRA.DAT: error: Bad file name: " + rule + "; LEVEL07EXTRA has 12" + notLoaded},
        {"LEVEL.1", "LEVEL.1.DAT: error: Bad file name: " + rule + "; LEVEL.1 has a dot" + notLoaded},
        {"A*B", "A*B.DAT: error: Bad file name: " + rule +
                    ", none of \" + , : ; < = > [ ] | * ? and no control character; A*B has *" + notLoaded},
        {"", ".DAT: error: Bad file name: " + rule + "; the name is empty" + notLoaded},
        {"NODIR/S", "NODIR/S.DAT: error: Path not found: a folder of the name does not exist, or a link on the way leads nowhere" +
                        notLoaded},
        {"ABCDEFGH", "ABCDEFGH.PNT: error: File not found: the set's items file is missing" + notLoaded},
    };
    // The name under test labels the trace. For the empty name the label is empty too, and the
    // failure text itself tells the rows apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SetReport report = CheckLevelSet(c.name);
        EXPECT_EQ(FindingTexts(report), Texts{});
        EXPECT_EQ(FailureText(report), c.failure);
    }

    // A folder takes the place of the enemies file. Its name exists, so the failure must be the
    // access error and not File not found; the other two files are valid, so the load gets as far
    // as this one.
    fs::create_directory("D.ENE");
    PutBytes("D.DAT", Ground9());
    PutBytes("D.PNT", NumberLines({0, 0}));
    EXPECT_EQ(FailureText(CheckLevelSet("D")), "D.ENE: error: Path/File access error: the enemies file cannot be read as a "
                                                "file (a folder, a FIFO, a device, or no rights)" + notLoaded);
}

// The observer only watches: the level comes out the same, and it hears of
// every value in reading order.
TEST_F(CheckTest, ObservedLoadIsTheSameLoad) {
    // Column 5 has ground in row 9 and column 6 in row 1, which sends items to row 0. Column 7
    // holds 8, half a row, which goes to row 0 and therefore counts as no ground.
    PutBytes("S.DAT", GroundFile({{5, NumberLine(144)}, {6, NumberLine(16)}, {7, NumberLine(8)}}));
    // The counts 2 and 1 call for three positions: 40 and 48 as presents, then 40 as a bonus
    // present. The 300 after them is not read, and the expected log has no entry for it.
    PutBytes("S.PNT", NumberLines({2, 1, 40, 48, 40, 300}));
    PutBytes("S.ENE", NumberLines({3, 56, 4, 44}));

    // Writes each call as a short entry into one string. A single comparison then checks which
    // calls came, with which values and in which order, across all three files.
    struct Tally : LoadObserver {
        std::string log;
        void FileOpened(std::string_view name) override { log += "open " + std::string(name) + ";"; }
        void GroundRead(int column, std::int16_t value, int row) override {
            // Columns with 4080 are skipped; logging them would add 35 entries without ground and
            // bury the three of interest.
            if (value != 4080) log += "g" + std::to_string(column) + "=" + std::to_string(value) + ">" + std::to_string(row) + ";";
        }
        void CountRead(CellKind kind, std::int16_t count) override {
            // The kind appears as its enumerator's number. In the expected log 4 is a present, 5 a
            // bonus present and 2 an enemy.
            log += "n" + std::to_string(kind) + "=" + std::to_string(count) + ";";
        }
        void ItemRead(const ItemLanding& i) override {
            // An entry reads kind, position, column, row, floor mark and the kind replaced. So
            // i4@40>5,8r0 is a present at position 40, landing in column 5, row 8, in a cell that
            // was free. An item left out of the level has "out" for its row, and "f" marks one
            // standing on the floor.
            log += "i" + std::to_string(i.kind) + "@" + std::to_string(i.x) + ">" + std::to_string(i.column) + "," +
                   (i.placed ? std::to_string(i.row) : "out") + (i.onFloor ? "f" : "") + "r" + std::to_string(i.replaced) +
                   ";";
        }
    } tally;

    // The same files are loaded twice from equal empty levels, once without an observer. The plain
    // load is the reference, so any effect of observing shows as a difference between the grids.
    Level plain, observed;
    ReadLevelFileSet(plain, "S");
    ReadLevelFileSet(observed, "S", &tally);
    EXPECT_EQ(observed.levelGrid, plain.levelGrid);
    // These totals match the counts in the files. They include the present sent to row 0 and the
    // enemy left out at column 0, so they can be higher than the number of items visible in the
    // grid.
    EXPECT_EQ(observed.presentsPlaced, 2);
    EXPECT_EQ(observed.bonusesPlaced, 1);
    EXPECT_EQ(observed.enemiesPlaced, 3);
    // Some entries depend on earlier ones. The bonus present at 40 replaces the first present
    // (r4). Enemy 56 falls through column 7 to the floor, 12f. Position 4 is half a column, goes
    // to column 0 and is out. Position 44 is 5.5 columns, goes to column 6, and there replaces the
    // present already sent to row 0.
    EXPECT_EQ(tally.log,
              "open S.DAT;g5=144>9;g6=16>1;g7=8>0;"
              "open S.PNT;n4=2;n5=1;i4@40>5,8r0;i4@48>6,0r0;i5@40>5,8r4;"
              "open S.ENE;n2=3;i2@56>7,12fr0;i2@4>0,outr0;i2@44>6,0r4;");
}

// A set replaced while it is read is read again from the level as it was
// given: a present the first attempt sent to row 0 does not stay there.
TEST_F(CheckTest, ReadAgainStartsFromTheGivenLevel) {
    // Ground in row 1 of column 6 sends the present at 48 to row 0 on the first attempt. After the
    // swap the ground is in row 9 and the same present belongs in row 8, so the two attempts leave
    // different traces.
    PutBytes("S.DAT", GroundFile({{6, NumberLine(16)}}));
    PutBytes("S.PNT", NumberLines({1, 0, 48}));
    PutBytes("S.ENE", NumberLines({0}));

    // Uses the callback as a hook into the middle of a load, which makes the replacement happen at
    // a fixed moment without a second thread or process.
    struct Replacer : LoadObserver {
        int again = 0;
        bool replaced = false;
        void FileOpened(std::string_view name) override {
            // S.ENE is opened last, so by then ground and items of the old set have been taken in.
            // The flag limits the swap to the first attempt; without it the second attempt would
            // meet a replaced file as well.
            if (name != "S.ENE" || replaced) return;
            replaced = true;
            PutBytes("NEW.DAT", GroundFile({{6, NumberLine(144)}}));
            // Renaming a finished file over S.DAT swaps it in one step. The name then leads to a
            // different file, and no half-written content can be read in between.
            std::filesystem::rename("NEW.DAT", "S.DAT");
        }
        void ReadAgain() override { ++again; }
    } replacer;

    Level level;
    ReadLevelFileSet(level, "S", &replacer);
    // One replacement must lead to exactly one further attempt: 0 would mean the swap went
    // unnoticed, and more would mean reading was repeated without cause.
    EXPECT_EQ(replacer.again, 1);
    // This is the cell where the first attempt put the present. Were the second attempt to start
    // from the half-filled level, it would still be there.
    EXPECT_EQ(level.levelGrid(6, 0), Empty);
    EXPECT_EQ(level.levelGrid(6, 8), Present);
    EXPECT_EQ(level.levelGrid(6, 9), Ground);
    // The total must start over as well; carried on from the first attempt it would be 2.
    EXPECT_EQ(level.presentsPlaced, 1);
}

// The text scan divides bytes exactly as the channels read them.
TEST(CheckText, ItemSpansAndLines) {
    // One string with each kind of item end: CR LF after a blank, a CR alone, a comma, and CR LF
    // directly after that comma. Then come two blanks, and a 1Ah byte with text behind it that
    // must not become an item.
    const FileText text = ScanFileText(" 16 \r\n32\r48\n64,\r\n  \x1A 7 \r\n"s);
    ASSERT_EQ(text.items.size(), 4u);
    // A span holds the raw bytes of an item including what ends it, so the spans follow each other
    // without gaps. A LF alone ends nothing, which keeps "48\n64" together, and the CR LF after
    // the comma forms an item with empty text.
    const std::vector<std::string> spans = {" 16 \r\n", "32\r", "48\n64,", "\r\n"};
    const std::vector<std::string> items = {"16", "32", "48\n64", ""};
    for (std::size_t i = 0; i < spans.size(); ++i) {
        EXPECT_EQ(text.bytes.substr(text.items[i].begin, text.items[i].end - text.items[i].begin), spans[i]);
        EXPECT_EQ(text.items[i].text, items[i]);
    }
    // The spans are 6, 3, 6 and 2 bytes long, 17 together, so the trailing blanks begin at offset
    // 17. They take two bytes, and the 1Ah byte that ends the data is at 19.
    EXPECT_EQ(text.trailingBegin, 17u);
    EXPECT_EQ(text.dataEnd, 19u);
    EXPECT_EQ(LineAt(text, text.items[1].begin), 2);
    EXPECT_EQ(LineAt(text, text.items[2].begin), 3);
    EXPECT_EQ(LineAt(text, text.items[3].begin), 4);
    EXPECT_EQ(LineAt(text, text.dataEnd), 5);
    // Quotes and backslashes get a backslash, a tab its short escape, and the other bytes here two
    // hex digits, so that a finding stays on one line of output.
    EXPECT_EQ(Quoted("a\"\\\t\x01\xFF"s), "\"a\\\"\\\\\\t\\x01\\xFF\"");
    // The second argument caps how much of the text is shown; dots after it tell that something
    // was cut.
    EXPECT_EQ(Quoted(std::string(30, 'x'), 4), "\"xxxx...\"");
}

// The item texts are ReadNumber's own: NULs dropped, a CR right after a LF
// dropped, and what ends an item taken with it.
TEST(CheckText, ItemTextsAreTheLoadersItems) {
    // Pairs raw bytes with the item texts expected from them. Spans are left out here, because
    // this test is about which bytes are dropped from the text.
    struct Case {
        std::string bytes;
        Texts items;
    };
    // Blanks followed by a comma end one item together, while a second comma encloses an empty
    // one: "7   8,,9" gives four items. Blanks alone give none, and the last item needs nothing
    // after it. The literal "4\0" "2 ,5" is split because \02 would be read as a single octal
    // escape; the s suffix keeps the NUL in the string.
    const Case cases[] = {
        {"1\n\r2 \r\n"s, {"1\n2"}},
        {"4\0" "2 ,5"s, {"42", "5"}},
        {"7   8,,9"s, {"7", "8", "", "9"}},
        {"&H1F\r\n-3 "s, {"&H1F", "-3"}},
        {"   "s, {}},
    };
    for (const Case& c : cases) {
        const FileText text = ScanFileText(c.bytes);
        Texts got;
        for (const ItemSpan& item : text.items) got.push_back(item.text);
        // The input is quoted in the failure message because raw control bytes would be unreadable
        // there.
        EXPECT_EQ(got, c.items) << Quoted(c.bytes);
    }
}

// What a caller of the command can observe: its exit code and its two output streams, kept apart
// so a test can tell findings from usage errors.
struct CheckRun {
    int code;
    std::string out, err;
};

// Calls the command inside the test process with string streams in place of the terminal, so no
// program has to be started and the current directory is the scratch directory.
CheckRun Check(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = RunCheck(args, out, err);
    return {code, out.str(), err.str()};
}

// Follows the one-line complaint on the error stream when the arguments themselves are wrong. A
// path that does not exist is different: it is reported among the results, without this text.
std::string Usage() {
    return "usage: tilepad-check [OPTION]... SET|FILE|FOLDER...\nTry 'tilepad-check --help' for its options.\n";
}

// A set as the editor writes it, and the same set saved again with LF line
// ends; one with a finding; folders of sets.
class CheckCallTest : public CheckTest {
protected:
    // The base SetUp must come first because it enters the scratch directory; files made before it
    // would land in the directory the tests were started from.
    void SetUp() override {
        CheckTest::SetUp();
        WriteLevelFileSet(Level{}, "GOOD");
        // The ground value 24 is one and a half rows, read as row 2. It loads, but the editor
        // would not write it, so ODD carries exactly one error.
        PutBytes("ODD.DAT", GroundFile({{1, NumberLine(24)}}));
        PutBytes("ODD.PNT", NumberLines({0, 0}));
        PutBytes("ODD.ENE", NumberLines({0}));
        Level level;
        // Both items stand directly on ground, so HILLS has no finding. Unlike GOOD its files hold
        // real counts and positions, which makes it a useful original for the line end tests.
        level.levelGrid(5, 9) = Ground;
        level.levelGrid(5, 8) = Present;
        level.levelGrid(7, 12) = Ground;
        level.levelGrid(7, 11) = Enemy;
        WriteLevelFileSet(level, "HILLS");
        // What the editor itself saves and loads in its own way: a present
        // in a column without ground.
        Level floor;
        // The level says row 5, but a file stores columns, not rows, so on loading the present
        // falls to the floor in row 12 and FLOOR gives one warning.
        floor.levelGrid(2, 5) = Present;
        WriteLevelFileSet(floor, "FLOOR");
        for (const char* ext : {".DAT", ".PNT", ".ENE"}) {
            // Keeps the bytes the editor wrote in the order .DAT, .PNT, .ENE. The tests index
            // hills_ by that order, so it must match their own lists of extensions.
            hills_.push_back(testing::FileBytes("HILLS"s + ext));
            PutBytes("LF"s + ext, LfOnly(hills_.back()));
        }
        fs::create_directories("levels/sub");
        fs::create_directory("empty");
        fs::create_directory("torn");
        // Prepares the folders: levels holds sets A and C, its subfolder holds B, and torn holds a
        // complete Y beside an X without its ground file. C gives the FLOOR warning; A and B give
        // nothing.
        for (const char* ext : {".DAT", ".PNT", ".ENE"}) {
            fs::copy_file("GOOD"s + ext, "levels/A"s + ext);
            fs::copy_file("FLOOR"s + ext, "levels/C"s + ext);
            fs::copy_file("HILLS"s + ext, "levels/sub/B"s + ext);
            fs::copy_file("GOOD"s + ext, "torn/Y"s + ext);
            // The s suffix makes this a comparison of strings; two plain literals would be
            // compared by address.
            if (ext != ".DAT"s) fs::copy_file("GOOD"s + ext, "torn/X"s + ext);
        }
        // Scanning the folder must pass over this file silently, while naming it on the command
        // line is an error.
        PutBytes("levels/notes.txt", "not a level\n");
    }
    // Original bytes of HILLS, the reference for what --fix has to restore in LF and MIX.
    std::vector<std::string> hills_;
};

// Builds the closing line, with singular and plural forms. Sets that do not load are part of the
// errors, not added to them: Summary(2, 1, 0, 1) gives "2 sets checked: 1 with errors (1 does not
// load), 0 with warnings only".
std::string Summary(int sets, int errors, int warnings, int notLoaded = 0) {
    return std::to_string(sets) + (sets == 1 ? " set" : " sets") + " checked: " + std::to_string(errors) + " with errors" +
           (notLoaded > 0 ? " (" + std::to_string(notLoaded) + (notLoaded == 1 ? " does" : " do") + " not load)" : "") +
           ", " + std::to_string(warnings) + " with warnings only\n";
}

// Errors (what the editor never writes) give 1, warnings (what it saves
// itself) 0 unless --strict or -Werror, a path that names nothing 2.
TEST_F(CheckCallTest, SeveritiesAndExitCodes) {
    // The finding texts used by many rows are named once, so each row shows which sets report and
    // in what order.
    const std::string odd = "ODD.DAT:1: error: ground value 24 of column 1 is read as row 2; the editor writes a row "
                            "times 16 (16 to 192), or 4080 for no ground\n";
    const std::string floor = "FLOOR.PNT:3: warning: present in column 2 stands on the floor in row 12: the column has "
                              "no ground; place ground under it\n";
    std::string lf;
    // All three files of LF have the fault, and each gets one finding, in the order in which a set
    // is read.
    for (const char* ext : {".DAT", ".PNT", ".ENE"}) {
        lf += "LF"s + ext + ":1: error: line ends are LF; the editor writes CR LF (tilepad-check --fix rewrites them)\n";
    }
    const std::string missingX = "torn/X.DAT: error: File not found: the set's ground file is missing; the editor does "
                                 "not load this set\n";
    // Each row gives the full output, so order and repetition are tested too. Code 2 outranks 1:
    // with GONE between ODD and GOOD both real sets are still checked, and the summary counts two.
    // --quiet drops the warning lines but not their count, and --strict changes the code without
    // changing the text. The error stream is used just for wrong arguments.
    const struct {
        std::vector<std::string> args;
        int code;
        std::string out, err;
    } cases[] = {
        {{"GOOD"}, 0, Summary(1, 0, 0), ""},
        {{"good"}, 0, Summary(1, 0, 0), ""},
        {{"GOOD", "FLOOR"}, 0, floor + Summary(2, 0, 1), ""},
        {{"--strict", "GOOD", "FLOOR"}, 1, floor + Summary(2, 0, 1), ""},
        {{"-Werror", "FLOOR"}, 1, floor + Summary(1, 0, 1), ""},
        {{"ODD", "GOOD"}, 1, odd + Summary(2, 1, 0), ""},
        // Any of a set's files, in any case, stands for the set, once.
        {{"GOOD.DAT", "good.pnt", "GOOD", "FLOOR.ENE"}, 0, floor + Summary(2, 0, 1), ""},
        // What a shell's *.DAT gives.
        {{"FLOOR.DAT", "GOOD.DAT", "HILLS.DAT", "LF.DAT", "ODD.DAT"}, 1, floor + lf + odd + Summary(5, 2, 1), ""},
        // A set whose ground file is gone is found beside the files given.
        {{"torn/Y.DAT"}, 1, missingX + Summary(2, 1, 0, 1), ""},
        {{"torn/X.PNT"}, 1, missingX + Summary(1, 1, 0, 1), ""},
        {{"--quiet", "FLOOR", "ODD"}, 1, odd + Summary(2, 1, 1), ""},
        {{"--quiet", "--strict", "FLOOR"}, 1, Summary(1, 0, 1), ""},
        // A path that names nothing on disk.
        {{"ODD", "GONE", "GOOD"}, 2, odd + "GONE: error: no such file or folder\n" + Summary(2, 1, 0), ""},
        {{"nosuchdir/"}, 2, "nosuchdir/: error: no such file or folder\n" + Summary(0, 0, 0), ""},
        {{"nosuchdir/LEVEL1.DAT"}, 2, "nosuchdir/LEVEL1.DAT: error: no such file or folder\n" + Summary(0, 0, 0), ""},
        {{"--", "-X"}, 2, "-X: error: no such file or folder\n" + Summary(0, 0, 0), ""},
        {{"levels/notes.txt", "GOOD"}, 2,
         "levels/notes.txt: error: neither a folder nor a file of a level file set (.DAT, .PNT, .ENE)\n" + Summary(1, 0, 0),
         ""},
        // Folders: every set in them, named as on disk with the folder.
        {{"levels"}, 0, "levels/C.PNT:3: warning: present in column 2 stands on the floor in row 12: the column has no "
                        "ground; place ground under it\n" + Summary(2, 0, 1), ""},
        {{"-r", "levels/"}, 0, "levels/C.PNT:3: warning: present in column 2 stands on the floor in row 12: the column "
                               "has no ground; place ground under it\n" + Summary(3, 0, 1), ""},
        {{"levels/sub", "levels/sub/B.DAT", "levels/sub/b"}, 0, Summary(1, 0, 0), ""},
        {{"empty"}, 1, "empty: error: no level file sets (-r looks into subfolders)\n" + Summary(0, 0, 0), ""},
        {{"LF"}, 1, lf + Summary(1, 1, 0), ""},
        {{}, 2, "", "tilepad-check: no SET, FILE or FOLDER given\n" + Usage()},
        {{"--quiet"}, 2, "", "tilepad-check: no SET, FILE or FOLDER given\n" + Usage()},
        {{"--loud", "GOOD"}, 2, "", "tilepad-check: unknown option --loud\n" + Usage()},
        {{"--json=yes", "GOOD"}, 2, "", "tilepad-check: --json takes no value\n" + Usage()},
    };
    for (const auto& c : cases) {
        // The arguments joined by blanks label the trace, so a failing row can be found by its
        // command line.
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const CheckRun run = Check(c.args);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

// Garbage, binary bytes and numbers out of range are errors that say what
// to do, and the set fails the check.
TEST_F(CheckCallTest, GarbageIsAnError) {
    // Fixed bytes, so a failure can be repeated. The literal is split into two parts that the
    // compiler joins, and the s suffix applies to the joined whole.
    const std::string random40 = "\x8f\x11q\xd4\x03\x9c\r\xee\x01Z\n\xb7\xc2\x19>\xfa\x80\x07\x95\x13\xa1\xde\x04`"
                                 "\xcc\x0e\xf0\x92\x1b\x7f\xe9\x16\xab\x02\xd8\x8e\x15\xbe\x06\x9a"s;
    // A hex escape takes in any hex digit that follows it, so a slip in the literal would quietly
    // change the data. The length check stops the test before it runs on other bytes than
    // intended.
    ASSERT_EQ(random40.size(), 40u);
    // Here out is the beginning of the expected output, not all of it: how many findings and which
    // failure follow depends on how the garbage is read as counts.
    const struct {
        const char* what;
        std::string items;
        std::string out;
    } cases[] = {
        {"words on lines", "abc\r\nxyz\r\n",
         "S.PNT:1: error: text \"abc\\r\\n\" is no number: it is read as 0; the editor writes number lines such as \" 16 \\r\\n\"\n"
         "S.PNT:2: error: text \"xyz\\r\\n\" is no number: it is read as 0; the editor writes number lines such as \" 16 \\r\\n\"\n"},
        {"random bytes", random40,
         "S.PNT:1: error: byte 0x8F is no text: this is not a level file, which holds number lines such as \" 16 \\r\\n\"\n"},
        {"a NUL among digits", " 0 \r\n 0\0 \r\n"s,
         "S.PNT:2: error: byte 0x00 is no text: this is not a level file, which holds number lines such as \" 16 \\r\\n\"\n"},
        {"LF text", "hello\nworld\n",
         "S.PNT:1: error: line ends are LF, and line 1 is no number line the editor writes even with CR LF: this is not "
         "a level file the editor writes (--fix mends only line ends)\n"},
    };
    // Ground and enemies are valid and stay as they are, so what is reported first comes from the
    // items file, the one file that changes in the loop.
    PutBytes("S.DAT", GroundFile());
    PutBytes("S.ENE", NumberLines({0}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PutBytes("S.PNT", c.items);
        const CheckRun run = Check({"S"});
        EXPECT_EQ(run.code, 1);
        // Comparing the start also fixes the order: the finding that explains the cause must come
        // before its consequences.
        EXPECT_TRUE(run.out.starts_with(c.out)) << run.out;
    }
    // The items file is made valid again, so the overflow below can come from nothing but the
    // ground file.
    PutBytes("S.PNT", NumberLines({0, 0}));
    PutBytes("S.DAT", GroundFile({{3, " 40000 \r\n"}}));
    const CheckRun overflow = Check({"S"});
    EXPECT_EQ(overflow.code, 1);
    // The whole output is compared here: the failure appears once, without a second finding for
    // the same text, and the set counts both as an error and as not loading.
    EXPECT_EQ(overflow.out, "S.DAT:3: error: Overflow: \"40000\" is outside -32768 to 32767, the range of a 16-bit number; "
                            "the editor does not load this set\n" + Summary(1, 1, 0, 1));
}

// --json carries every finding's severity and each set's verdict.
TEST_F(CheckCallTest, JsonCarriesTheSeverity) {
    // FLOOR and ODD give one verdict each. ABCDEFGHI names nothing on disk, which makes the code 2
    // and puts it in the missing list instead of among the checked sets.
    const CheckRun run = Check({"--json", "FLOOR", "ODD", "ABCDEFGHI"});
    EXPECT_EQ(run.code, 2);
    // Looks for fragments so the test holds the fields that matter, severities, verdicts and
    // totals, without depending on the layout of the rest of the document.
    for (const char* part : {"\"verdict\": \"warnings\", \"errors\": 0, \"warnings\": 1",
                             "\"verdict\": \"errors\", \"errors\": 1, \"warnings\": 0",
                             "{\"file\": \"FLOOR.PNT\", \"line\": 3, \"severity\": \"warning\", \"message\": \"present in",
                             "{\"file\": \"ODD.DAT\", \"line\": 1, \"severity\": \"error\", \"message\": \"ground value 24",
                             "\"missing\": [\"ABCDEFGHI\"]", "\"checked\": 2, \"with_errors\": 1, \"with_warnings_only\": 1"}) {
        EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
    }
}

TEST_F(CheckCallTest, HelpListsEveryOption) {
    const CheckRun run = Check({"--help"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.starts_with("usage: tilepad-check [OPTION]... SET|FILE|FOLDER...\n")) << run.out;
    for (const char* option : {"-r, --recursive", "--json", "--fix", "--strict", "    -Werror", "--quiet", "-h, --help", "--version"}) {
        // The newline ties the option to the start of its line. A long option without a short form
        // is indented four further blanks, to stand under the long names beside "-r, ". The entry
        // for -Werror brings these blanks itself and begins with one, so it gets no more.
        EXPECT_NE(run.out.find("\n  " + std::string(option[0] == '-' && option[1] == '-' ? "    " : "") + option),
                  std::string::npos)
            << option;
    }
    const CheckRun version = Check({"--version"});
    EXPECT_EQ(version.code, 0);
    // Checks the name and the major number and leaves the rest open, so a new minor version does
    // not break the test.
    EXPECT_TRUE(version.out.starts_with("tilepad-check (TILEPAD) 1.")) << version.out;
}

// --fix gives a set saved with LF line ends its CR LF back, byte for byte
// what the editor wrote, and it then checks clean; it leaves every other set
// and every other difference alone.
TEST_F(CheckCallTest, FixRewritesLineEndsOnly) {
    // The fifth line becomes "144\n", which lacks the blanks of the editor's " 144 \r\n". Putting
    // the CR back would still not give a line the editor writes, and this makes HAND a set that
    // --fix must refuse.
    PutBytes("HAND.DAT", LfOnly(GroundFile({{5, "144\r\n"}})));
    PutBytes("HAND.PNT", LfOnly(NumberLines({0, 0})));
    PutBytes("HAND.ENE", NumberLines({0}));
    // Taken before the run, so the files can be compared byte for byte afterwards.
    const std::string handGround = testing::FileBytes("HAND.DAT");
    const std::string oddGround = testing::FileBytes("ODD.DAT");

    // One call covers four outcomes: LF is mended, ODD has an error that is no matter of line
    // ends, HAND is refused, and GOOD needs nothing. ODD and HAND keep their errors, so the code
    // is 1.
    CheckRun run = Check({"--fix", "LF", "ODD", "HAND", "GOOD"});
    EXPECT_EQ(run.code, 1);
    // The refusal covers the whole set: HAND.PNT could be mended by itself, yet it is left alone
    // and still reported. LF is checked after its rewriting, so it counts as fixed and not among
    // the two sets with errors.
    EXPECT_EQ(run.out,
              "LF.DAT: note: line ends rewritten as CR LF\nLF.PNT: note: line ends rewritten as CR LF\n"
              "LF.ENE: note: line ends rewritten as CR LF\n"
              "ODD.DAT:1: error: ground value 24 of column 1 is read as row 2; the editor writes a row times 16 (16 to "
              "192), or 4080 for no ground\n"
              "HAND.DAT:5: note: --fix rewrites only line ends, and this line is not one the editor writes even with CR "
              "LF; nothing was rewritten\n"
              "HAND.DAT:1: error: line ends are LF, and line 5 is no number line the editor writes even with CR LF: this "
              "is not a level file the editor writes (--fix mends only line ends)\n"
              "HAND.PNT:1: error: line ends are LF; the editor writes CR LF (tilepad-check --fix rewrites them)\n"
              "4 sets checked: 2 with errors, 0 with warnings only, 1 fixed\n");
    const char* exts[] = {".DAT", ".PNT", ".ENE"};
    // Equality with the stored HILLS bytes shows that the rewriting restored the CRs and altered
    // nothing else.
    for (std::size_t f = 0; f < 3; ++f) EXPECT_EQ(testing::FileBytes("LF"s + exts[f]), hills_[f]) << exts[f];
    EXPECT_EQ(testing::FileBytes("HAND.DAT"), handGround);
    EXPECT_EQ(testing::FileBytes("ODD.DAT"), oddGround);

    // A second call without --fix shows that the result is on disk and was not merely reported.
    run = Check({"LF"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, Summary(1, 0, 0));
    // A mix of line ends, in a folder.
    PutBytes("levels/MIX.DAT", hills_[0]);
    // Just the second line ends in a LF alone. Mended, the text is one present at position 40, the
    // same as the items file of HILLS, which serves as the expected result below.
    PutBytes("levels/MIX.PNT", " 1 \r\n 0 \n 40 \r\n");
    PutBytes("levels/MIX.ENE", hills_[2]);
    // The file is given in lower case, and the note must name it as it is stored. Naming one file
    // selects its set.
    run = Check({"--fix", "levels/mix.pnt"});
    EXPECT_EQ(run.out, "levels/MIX.PNT: note: line ends rewritten as CR LF\n1 set checked: 0 with errors, 0 with warnings "
                       "only, 1 fixed\n");
    EXPECT_EQ(testing::FileBytes("levels/MIX.PNT"), hills_[1]);
    // The rewriting goes through a commit that keeps a journal beside the files; it must be gone
    // once the files are in place.
    EXPECT_EQ(testing::DirectoryEntries("levels").count(".MIX.tilepad-commit"), 0u);
}

// Names beyond ASCII stay readable in --json: UTF-8 host names as they are,
// a set stored under its code page byte (before host names were UTF-8) as
// the byte's Latin-1 character, so the document is valid JSON either way.
TEST_F(CheckCallTest, JsonNamesBeyondAsciiAsTheyAre) {
    // A folder is given instead of the names themselves, so the names in the output come from the
    // directory listing and not from the arguments.
    fs::create_directory("names");
    for (const char* ext : {".DAT", ".PNT", ".ENE"}) {
        // The literal is split before the 1 because a hex escape would take that digit in as part
        // of its value.
        fs::copy_file("GOOD"s + ext, "names/CAF\xc3\x89" "1"s + ext);
        fs::copy_file("GOOD"s + ext, "names/OLD\x90"s + ext);
    }
    const CheckRun run = Check({"--json", "names"});
    EXPECT_NE(run.out.find("\"names/CAF\xc3\x89" "1.DAT\""), std::string::npos) << run.out;
    // The doubled backslash searches for the six characters of the JSON escape. A lone byte 0x90
    // is not valid UTF-8 and could not stand in the document unchanged.
    EXPECT_NE(run.out.find("\"names/OLD\\u0090.DAT\""), std::string::npos) << run.out;
    // This escape would appear if the UTF-8 name were treated byte by byte, turning one letter
    // into two wrong characters.
    EXPECT_EQ(run.out.find("\\u00c3"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace tilepad
