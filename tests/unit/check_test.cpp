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

class CheckTest : public testing::ScratchDirectoryTest {
protected:
    CheckTest() : ScratchDirectoryTest("tilepad-check-") {}
};

// Ground in row 9 (y 144) in columns 5, 6 and 7, where the items below land
// in row 8 without a finding of their own.
// The bytes with each CR LF made a LF alone, as a Linux text editor saves.
std::string LfOnly(std::string bytes) {
    for (std::size_t at; (at = bytes.find("\r\n")) != std::string::npos;) bytes.erase(at, 1);
    return bytes;
}

std::string Ground9() { return GroundFile({{5, NumberLine(144)}, {6, NumberLine(144)}, {7, NumberLine(144)}}); }

struct SetCase {
    const char* what;
    std::string ground, items, enemies;
    Texts findings;     // FILE:LINE: message
    std::string failure;  // likewise; empty when the set loads
};

Texts FindingTexts(const SetReport& report) {
    Texts texts;
    for (const CheckFinding& f : report.findings) texts.push_back(FindingText(f));
    return texts;
}

std::string FailureText(const SetReport& report) { return report.failure ? FindingText(*report.failure) : ""; }

SetCase Case(const char* what, std::string ground, std::string items, std::string enemies, Texts findings,
             std::string failure = "") {
    return SetCase{what, std::move(ground), std::move(items), std::move(enemies), std::move(findings), std::move(failure)};
}

std::vector<SetCase> Cases() {
    const std::string g9 = Ground9();
    const std::string none = NumberLines({0, 0});
    const std::string noEnemies = NumberLines({0});
    std::map<int, std::string> rows9;
    for (int c = 1; c <= 9; ++c) rows9[c] = NumberLine(144);
    const std::string nineGrounds = GroundFile(rows9);
    return {
        // Counts against the lines that follow them.
        Case("a present count larger than its lines", g9, NumberLines({2, 0, 40}), noEnemies,
             {"S.PNT:1: present count 2 and bonus present count 0 call for 2 positions, 1 follows"},
             "S.PNT: Input past end of file"),
        Case("an enemy count larger than its lines", g9, none, NumberLines({3, 40, 48}),
             {"S.ENE:1: enemy count 3 calls for 3 positions, 2 follow"}, "S.ENE: Input past end of file"),
        Case("a count smaller than its lines", g9, NumberLines({1, 0, 40, 48}), noEnemies,
             {"S.PNT:1: present count 1 and bonus present count 0 call for 1 position, 2 follow",
              "S.PNT:4: 1 value after the positions the counts call for is never read"}),
        // The present count falls short and the bonus count takes the rest:
        // the present line is read as a bonus present.
        Case("counts that divide the lines wrongly", g9, NumberLines({0, 1, 40}), noEnemies, {}),
        Case("a negative count", g9, NumberLines({-1, 0, 40}), noEnemies,
             {"S.PNT:1: present count -1 is negative: no present positions are read",
              "S.PNT:1: present count -1 and bonus present count 0 call for 0 positions, 1 follows",
              "S.PNT:3: 1 value after the positions the counts call for is never read"}),
        Case("a count above the limit", nineGrounds, NumberLines({0, 9, 8, 16, 24, 32, 40, 48, 56, 64, 72}), noEnemies,
             {"S.PNT:2: bonus present count 9 is above 8: placing a bonus present is refused until it is below 8"}),
        Case("values after the ground file's 38th", GroundFile() + NumberLines({16, 32}), none, noEnemies,
             {"S.DAT:39: 2 values after the 38th are never read"}),
        Case("a ground file too short", NumberLines({16, 32}), none, noEnemies,
             {"S.DAT: holds 2 values for 38 columns"}, "S.DAT: Input past end of file"),

        // Ground values.
        Case("ground values outside the window",
             GroundFile({{1, NumberLine(0)}, {2, NumberLine(200)}, {3, NumberLine(-16)}, {4, NumberLine(4080)}}), none,
             noEnemies,
             {"S.DAT:1: ground value 0 of column 1 is outside 1 to 199: the column has no ground",
              "S.DAT:2: ground value 200 of column 2 is outside 1 to 199: the column has no ground",
              "S.DAT:3: ground value -16 of column 3 is outside 1 to 199: the column has no ground"}),
        Case("ground sent to row 0", GroundFile({{2, NumberLine(1)}, {3, NumberLine(8)}}), none, noEnemies,
             {"S.DAT:2: ground value 1 of column 2 is read as row 0, outside the level: the column has no ground",
              "S.DAT:3: ground value 8 of column 3 is read as row 0, outside the level: the column has no ground"}),
        // Halves go to the even row: 24 is 1.5 rows, 40 is 2.5.
        Case("ground values between rows",
             GroundFile({{1, NumberLine(24)}, {2, NumberLine(40)}, {3, NumberLine(199)}, {4, NumberLine(9)}}), none,
             noEnemies,
             {"S.DAT:1: ground value 24 of column 1 is read as row 2",
              "S.DAT:2: ground value 40 of column 2 is read as row 2",
              "S.DAT:3: ground value 199 of column 3 is read as row 12",
              "S.DAT:4: ground value 9 of column 4 is read as row 1"}),

        // Where items land.
        Case("an item sent to row 0", GroundFile({{5, NumberLine(16)}}), NumberLines({1, 0, 40}), noEnemies,
             {"S.PNT:3: present in column 5 is sent to row 0 by the ground in row 1: counted, never shown or saved"}),
        Case("an item standing on the floor", GroundFile(), none, NumberLines({1, 40}),
             {"S.ENE:2: enemy in column 5 stands on the floor in row 12: the column has no ground"}),
        // Ground in row 0 is no ground of the level: the item falls through.
        Case("an item over ground in row 0", GroundFile({{5, NumberLine(8)}}), NumberLines({0, 1, 40}), noEnemies,
             {"S.DAT:5: ground value 8 of column 5 is read as row 0, outside the level: the column has no ground",
              "S.PNT:3: bonus present in column 5 stands on the floor in row 12: the column has no ground"}),
        Case("positions outside the level", g9, NumberLines({3, 0, 4, 312, -8}), noEnemies,
             {"S.PNT:3: position 4 is outside the level (column 0): the present is left out",
              "S.PNT:4: position 312 is outside the level (column 39): the present is left out",
              "S.PNT:5: position -8 is outside the level (column -1): the present is left out"}),
        Case("two items in one cell", g9, NumberLines({1, 1, 40, 40}), NumberLines({1, 40}),
             {"S.PNT:4: bonus present in column 5, row 8 replaces the present of S.PNT line 3",
              "S.ENE:2: enemy in column 5, row 8 replaces the bonus present of S.PNT line 4"}),
        Case("two presents in one column", g9, NumberLines({2, 0, 40, 40}), noEnemies,
             {"S.PNT:4: present in column 5, row 8 replaces the present of S.PNT line 3"}),
        // 36 is 4.5 columns: the even neighbour, 4, which has no ground.
        Case("positions between columns", g9, NumberLines({2, 0, 44, 36}), noEnemies,
             {"S.PNT:3: position 44 is read as column 6", "S.PNT:4: position 36 is read as column 4",
              "S.PNT:4: present in column 4 stands on the floor in row 12: the column has no ground"}),

        // Number text other than the editor's own number lines.
        Case("no blank before the line end", g9, " 1 \r\n 0 \r\n40\r\n", noEnemies,
             {"S.PNT:3: text \"40\\r\\n\" is read as 40; the editor writes \" 40 \\r\\n\""}),
        Case("a plus sign and extra blanks", GroundFile({{5, "+144  \r\n"}, {6, "   144 \r\n"}}), none, noEnemies,
             {"S.DAT:5: text \"+144  \\r\\n\" is read as 144; the editor writes \" 144 \\r\\n\"",
              "S.DAT:6: text \"   144 \\r\\n\" is read as 144; the editor writes \" 144 \\r\\n\""}),
        // A line end other than CR LF is one finding, the cause, instead of
        // the values it misreads: a LF is no end of an item.
        Case("line feeds alone after a blank", g9, none, " 0 \n", {"S.ENE:1: line ends are LF; the game reads CR LF"}),
        Case("line feeds alone", g9, "0\n0\n", noEnemies, {"S.PNT:1: line ends are LF; the game reads CR LF"},
             "S.PNT: Input past end of file"),
        // The load fails before it opens the enemies file, whose line ends
        // are told all the same.
        Case("line ends in a file the load never reached", g9, "0\n0\n", " 0 \n",
             {"S.PNT:1: line ends are LF; the game reads CR LF", "S.ENE:1: line ends are LF; the game reads CR LF"},
             "S.PNT: Input past end of file"),
        Case("carriage returns alone", g9, "0\r0\r", noEnemies, {"S.PNT:1: line ends are CR; the game reads CR LF"}),
        Case("a mix of line ends", g9, " 1 \r\n 0 \r\n 40 \n", noEnemies,
             {"S.PNT:3: line ends are a mix of CR LF and LF; the game reads CR LF"}),
        // The whole set saved again with LF line ends: every other column
        // read as empty, and counts misread, told as one finding a file.
        Case("a set saved with LF line ends", LfOnly(g9), LfOnly(NumberLines({1, 0, 40})), LfOnly(NumberLines({1, 48})),
             {"S.DAT:1: line ends are LF; the game reads CR LF", "S.PNT:1: line ends are LF; the game reads CR LF",
              "S.ENE:1: line ends are LF; the game reads CR LF"}),
        // Line ends after a 1Ah byte are never read.
        Case("a LF after the end of the data", g9, none, " 0 \r\n\x1A\n", {"S.ENE:2: a 1Ah byte ends the data: it and the 1 byte after it are never read"}),
        Case("a 1Ah byte and what follows", g9, none, " 0 \r\n\x1A 1 \r\n 40 \r\n",
             {"S.ENE:2: a 1Ah byte ends the data: it and the 11 bytes after it are never read"}),
        Case("no line end at the end", g9, none, " 0",
             {"S.ENE:1: text \" 0\" is read as 0; the editor writes \" 0 \\r\\n\""}),
        Case("blanks after the last line", g9, none, " 0 \r\n   ",
             {"S.ENE:2: text \"   \" after the last value holds no value"}),
        Case("an empty line", g9, " 0 \r\n\r\n", noEnemies,
             {"S.PNT:2: text \"\\r\\n\" is read as 0; the editor writes \" 0 \\r\\n\""}),
        Case("commas", g9, " 1, 0, 40 \r\n", noEnemies,
             {"S.PNT:1: text \" 1,\" is read as 1; the editor writes \" 1 \\r\\n\"",
              "S.PNT:1: text \" 0,\" is read as 0; the editor writes \" 0 \\r\\n\""}),
        Case("a value that is no 16-bit number, never read", g9, none, " 0 \r\n 99999 \r\n",
             {"S.ENE:1: enemy count 0 calls for 0 positions, 1 follows",
              "S.ENE:2: 1 value after the positions the counts call for is never read",
              "S.ENE:2: text \" 99999 \\r\\n\" is not a 16-bit number: Overflow"}),

        // Failures: the editor's messages.
        Case("an overflowing count", g9, " 99999 \r\n 0 \r\n", noEnemies, {}, "S.PNT:1: Overflow"),
        Case("a fraction with a type mark", g9, " 1.5% \r\n 0 \r\n", noEnemies, {}, "S.PNT:1: Type mismatch"),
    };
}

TEST_F(CheckTest, FindingsOfHandMadeSets) {
    for (const SetCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        PutBytes("S.DAT", c.ground);
        PutBytes("S.PNT", c.items);
        PutBytes("S.ENE", c.enemies);
        const SetReport report = CheckLevelSet("S");
        EXPECT_EQ(FindingTexts(report), c.findings);
        EXPECT_EQ(FailureText(report), c.failure);
    }
}

// What the editor writes loads without a finding, under its own name in any
// case of letters.
TEST_F(CheckTest, TheEditorsOwnSetHasNoFindings) {
    Level level;
    for (int c = 1; c <= kLevelColumns; ++c) {
        const int groundRow = 2 + c % 11;
        level.levelGrid(c, groundRow) = Ground;
        if (c % 3 == 0) level.levelGrid(c, groundRow - 1) = Present;
        if (c % 5 == 1) level.levelGrid(c, groundRow - 1) = BonusPresent;
        if (c % 7 == 2) level.levelGrid(c, groundRow - 1) = Enemy;
    }
    WriteLevelFileSet(level, "PLAIN");
    for (const char* name : {"PLAIN", "plain"}) {
        SCOPED_TRACE(name);
        const SetReport report = CheckLevelSet(name);
        EXPECT_EQ(FindingTexts(report), Texts{});
        EXPECT_EQ(FailureText(report), "");
    }

    WriteLevelFileSet(Level{}, "EMPTY");
    EXPECT_EQ(FindingTexts(CheckLevelSet("EMPTY")), Texts{});
}

TEST_F(CheckTest, SetsThatCannotBeOpened) {
    PutBytes("S.DAT", Ground9());
    PutBytes("S.PNT", NumberLines({0, 0}));
    PutBytes("ABCDEFGH.DAT", Ground9());
    const struct {
        std::string name;
        std::string failure;
    } cases[] = {
        {"MISSING", "MISSING.DAT: File not found"},
        {"S", "S.ENE: File not found"},
        {"LONGLEVEL", "LONGLEVEL.DAT: Bad file name"},
        {"LEVEL.1", "LEVEL.1.DAT: Bad file name"},
        {"A*B", "A*B.DAT: Bad file name"},
        {"", ".DAT: Bad file name"},
        {"NODIR/S", "NODIR/S.DAT: Path not found"},
        {"ABCDEFGH", "ABCDEFGH.PNT: File not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SetReport report = CheckLevelSet(c.name);
        EXPECT_EQ(FindingTexts(report), Texts{});
        EXPECT_EQ(FailureText(report), c.failure);
    }

    fs::create_directory("D.ENE");
    PutBytes("D.DAT", Ground9());
    PutBytes("D.PNT", NumberLines({0, 0}));
    EXPECT_EQ(FailureText(CheckLevelSet("D")), "D.ENE: Path/File access error");
}

// The observer only watches: the level comes out the same, and it hears of
// every value in reading order.
TEST_F(CheckTest, ObservedLoadIsTheSameLoad) {
    PutBytes("S.DAT", GroundFile({{5, NumberLine(144)}, {6, NumberLine(16)}, {7, NumberLine(8)}}));
    PutBytes("S.PNT", NumberLines({2, 1, 40, 48, 40, 300}));
    PutBytes("S.ENE", NumberLines({3, 56, 4, 44}));

    struct Tally : LoadObserver {
        std::string log;
        void FileOpened(std::string_view name) override { log += "open " + std::string(name) + ";"; }
        void GroundRead(int column, std::int16_t value, int row) override {
            if (value != 4080) log += "g" + std::to_string(column) + "=" + std::to_string(value) + ">" + std::to_string(row) + ";";
        }
        void CountRead(CellKind kind, std::int16_t count) override {
            log += "n" + std::to_string(kind) + "=" + std::to_string(count) + ";";
        }
        void ItemRead(const ItemLanding& i) override {
            log += "i" + std::to_string(i.kind) + "@" + std::to_string(i.x) + ">" + std::to_string(i.column) + "," +
                   (i.placed ? std::to_string(i.row) : "out") + (i.onFloor ? "f" : "") + "r" + std::to_string(i.replaced) +
                   ";";
        }
    } tally;

    Level plain, observed;
    ReadLevelFileSet(plain, "S");
    ReadLevelFileSet(observed, "S", &tally);
    EXPECT_EQ(observed.levelGrid, plain.levelGrid);
    EXPECT_EQ(observed.presentsPlaced, 2);
    EXPECT_EQ(observed.bonusesPlaced, 1);
    EXPECT_EQ(observed.enemiesPlaced, 3);
    EXPECT_EQ(tally.log,
              "open S.DAT;g5=144>9;g6=16>1;g7=8>0;"
              "open S.PNT;n4=2;n5=1;i4@40>5,8r0;i4@48>6,0r0;i5@40>5,8r4;"
              "open S.ENE;n2=3;i2@56>7,12fr0;i2@4>0,outr0;i2@44>6,0r4;");
}

// A set replaced while it is read is read again from the level as it was
// given: a present the first attempt sent to row 0 does not stay there.
TEST_F(CheckTest, ReadAgainStartsFromTheGivenLevel) {
    PutBytes("S.DAT", GroundFile({{6, NumberLine(16)}}));
    PutBytes("S.PNT", NumberLines({1, 0, 48}));
    PutBytes("S.ENE", NumberLines({0}));

    struct Replacer : LoadObserver {
        int again = 0;
        bool replaced = false;
        void FileOpened(std::string_view name) override {
            if (name != "S.ENE" || replaced) return;
            replaced = true;
            PutBytes("NEW.DAT", GroundFile({{6, NumberLine(144)}}));
            std::filesystem::rename("NEW.DAT", "S.DAT");
        }
        void ReadAgain() override { ++again; }
    } replacer;

    Level level;
    ReadLevelFileSet(level, "S", &replacer);
    EXPECT_EQ(replacer.again, 1);
    EXPECT_EQ(level.levelGrid(6, 0), Empty);
    EXPECT_EQ(level.levelGrid(6, 8), Present);
    EXPECT_EQ(level.levelGrid(6, 9), Ground);
    EXPECT_EQ(level.presentsPlaced, 1);
}

// The text scan divides bytes exactly as the channels read them.
TEST(CheckText, ItemSpansAndLines) {
    const FileText text = ScanFileText(" 16 \r\n32\r48\n64,\r\n  \x1A 7 \r\n"s);
    ASSERT_EQ(text.items.size(), 4u);
    const std::vector<std::string> spans = {" 16 \r\n", "32\r", "48\n64,", "\r\n"};
    const std::vector<std::string> items = {"16", "32", "48\n64", ""};
    for (std::size_t i = 0; i < spans.size(); ++i) {
        EXPECT_EQ(text.bytes.substr(text.items[i].begin, text.items[i].end - text.items[i].begin), spans[i]);
        EXPECT_EQ(text.items[i].text, items[i]);
    }
    EXPECT_EQ(text.trailingBegin, 17u);
    EXPECT_EQ(text.dataEnd, 19u);
    EXPECT_EQ(LineAt(text, text.items[1].begin), 2);
    EXPECT_EQ(LineAt(text, text.items[2].begin), 3);
    EXPECT_EQ(LineAt(text, text.items[3].begin), 4);
    EXPECT_EQ(LineAt(text, text.dataEnd), 5);
    EXPECT_EQ(Quoted("a\"\\\t\x01\xFF"s), "\"a\\\"\\\\\\t\\x01\\xFF\"");
    EXPECT_EQ(Quoted(std::string(30, 'x'), 4), "\"xxxx...\"");
}

// The item texts are ReadNumber's own: NULs dropped, a CR right after a LF
// dropped, and what ends an item taken with it.
TEST(CheckText, ItemTextsAreTheLoadersItems) {
    struct Case {
        std::string bytes;
        Texts items;
    };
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
        EXPECT_EQ(got, c.items) << Quoted(c.bytes);
    }
}

struct CheckRun {
    int code;
    std::string out, err;
};

CheckRun Check(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = RunCheck(args, out, err);
    return {code, out.str(), err.str()};
}

std::string Usage() {
    return "usage: tilepad-check [OPTION]... SET|FILE|FOLDER...\nTry 'tilepad-check --help' for its options.\n";
}

// A set as the editor writes it, and the same set saved again with LF line
// ends; one with a finding; folders of sets.
class CheckCallTest : public CheckTest {
protected:
    void SetUp() override {
        CheckTest::SetUp();
        WriteLevelFileSet(Level{}, "GOOD");
        PutBytes("ODD.DAT", GroundFile({{1, NumberLine(24)}}));
        PutBytes("ODD.PNT", NumberLines({0, 0}));
        PutBytes("ODD.ENE", NumberLines({0}));
        Level level;
        level.levelGrid(5, 9) = Ground;
        level.levelGrid(5, 8) = Present;
        level.levelGrid(7, 12) = Ground;
        level.levelGrid(7, 11) = Enemy;
        WriteLevelFileSet(level, "HILLS");
        for (const char* ext : {".DAT", ".PNT", ".ENE"}) {
            hills_.push_back(testing::FileBytes("HILLS"s + ext));
            PutBytes("LF"s + ext, LfOnly(hills_.back()));
        }
        fs::create_directories("levels/sub");
        fs::create_directory("empty");
        for (const char* ext : {".DAT", ".PNT", ".ENE"}) {
            fs::copy_file("GOOD"s + ext, "levels/A"s + ext);
            fs::copy_file("ODD"s + ext, "levels/C"s + ext);
            fs::copy_file("HILLS"s + ext, "levels/sub/B"s + ext);
        }
        PutBytes("levels/notes.txt", "not a level\n");
    }
    std::vector<std::string> hills_;
};

TEST_F(CheckCallTest, NamesFilesFoldersAndExitCodes) {
    const std::string odd = "ODD.DAT:1: ground value 24 of column 1 is read as row 2\n";
    const std::string lf = "LF.DAT:1: line ends are LF; the game reads CR LF\n"
                           "LF.PNT:1: line ends are LF; the game reads CR LF\n"
                           "LF.ENE:1: line ends are LF; the game reads CR LF\n";
    const struct {
        std::vector<std::string> args;
        int code;
        std::string out, err;
    } cases[] = {
        {{"GOOD"}, 0, "1 set checked, 0 with findings\n", ""},
        {{"good"}, 0, "1 set checked, 0 with findings\n", ""},
        {{"GOOD", "ODD"}, 0, odd + "2 sets checked, 1 with findings\n", ""},
        {{"--strict", "GOOD", "ODD"}, 1, odd + "2 sets checked, 1 with findings\n", ""},
        // Any of a set's files, in any case, stands for the set, once.
        {{"GOOD.DAT", "good.pnt", "GOOD", "ODD.ENE"}, 0, odd + "2 sets checked, 1 with findings\n", ""},
        // What a shell's *.DAT gives.
        {{"GOOD.DAT", "HILLS.DAT", "LF.DAT", "ODD.DAT"}, 1,
         lf + odd + "4 sets checked, 2 with findings (1 does not load as saved)\n", ""},
        {{"--quiet", "ODD", "GOOD"}, 0, "2 sets checked, 1 with findings\n", ""},
        {{"--quiet", "ODD", "LF"}, 1, lf + "2 sets checked, 2 with findings (1 does not load as saved)\n", ""},
        {{"ODD", "GONE", "GOOD"}, 1, odd + "GONE.DAT: File not found\n3 sets checked, 2 with findings (1 does not load as saved)\n", ""},
        {{"ODD", "--quiet", "GONE"}, 1,
         "GONE.DAT: File not found\n2 sets checked, 2 with findings (1 does not load as saved)\n", ""},
        {{"--", "-X"}, 1, "-X.DAT: File not found\n1 set checked, 1 with findings (1 does not load as saved)\n", ""},
        // Folders: every set in them, named as on disk with the folder.
        {{"levels"}, 0, "levels/C.DAT:1: ground value 24 of column 1 is read as row 2\n2 sets checked, 1 with findings\n", ""},
        {{"-r", "levels/"}, 0,
         "levels/C.DAT:1: ground value 24 of column 1 is read as row 2\n3 sets checked, 1 with findings\n", ""},
        {{"levels/sub", "levels/sub/B.DAT", "levels/sub/b"}, 0, "1 set checked, 0 with findings\n", ""},
        {{"empty"}, 1, "empty: no level file sets (-r looks into subfolders)\n0 sets checked, 0 with findings\n", ""},
        {{"LF"}, 1, lf + "1 set checked, 1 with findings (1 does not load as saved)\n", ""},
        {{}, 2, "", "tilepad-check: no SET, FILE or FOLDER given\n" + Usage()},
        {{"--quiet"}, 2, "", "tilepad-check: no SET, FILE or FOLDER given\n" + Usage()},
        {{"--loud", "GOOD"}, 2, "", "tilepad-check: unknown option --loud\n" + Usage()},
        {{"--json=yes", "GOOD"}, 2, "", "tilepad-check: --json takes no value\n" + Usage()},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const CheckRun run = Check(c.args);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST_F(CheckCallTest, HelpListsEveryOption) {
    const CheckRun run = Check({"--help"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.starts_with("usage: tilepad-check [OPTION]... SET|FILE|FOLDER...\n")) << run.out;
    for (const char* option : {"-r, --recursive", "--json", "--fix", "--strict", "--quiet", "-h, --help", "--version"}) {
        EXPECT_NE(run.out.find("\n  " + std::string(option[0] == '-' && option[1] == '-' ? "    " : "") + option),
                  std::string::npos)
            << option;
    }
    const CheckRun version = Check({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(version.out.starts_with("tilepad-check (TILEPAD) 1.")) << version.out;
}

// --fix gives a set saved with LF line ends its CR LF back, byte for byte
// what the editor wrote, and it then checks clean; it leaves every other set
// and every other difference alone.
TEST_F(CheckCallTest, FixRewritesLineEndsOnly) {
    PutBytes("HAND.DAT", LfOnly(GroundFile({{5, "144\r\n"}})));
    PutBytes("HAND.PNT", LfOnly(NumberLines({0, 0})));
    PutBytes("HAND.ENE", NumberLines({0}));
    const std::string handGround = testing::FileBytes("HAND.DAT");
    const std::string oddGround = testing::FileBytes("ODD.DAT");

    CheckRun run = Check({"--fix", "LF", "ODD", "HAND", "GOOD"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out,
              "LF.DAT: line ends rewritten as CR LF\nLF.PNT: line ends rewritten as CR LF\n"
              "LF.ENE: line ends rewritten as CR LF\n"
              "ODD.DAT:1: ground value 24 of column 1 is read as row 2\n"
              "HAND.DAT:5: --fix rewrites only line ends, and this line is not one the editor writes even with CR LF; "
              "nothing was rewritten\n"
              "HAND.DAT:1: line ends are LF; the game reads CR LF\n"
              "HAND.PNT:1: line ends are LF; the game reads CR LF\n"
              "4 sets checked, 2 with findings (1 does not load as saved), 1 fixed\n");
    const char* exts[] = {".DAT", ".PNT", ".ENE"};
    for (std::size_t f = 0; f < 3; ++f) EXPECT_EQ(testing::FileBytes("LF"s + exts[f]), hills_[f]) << exts[f];
    EXPECT_EQ(testing::FileBytes("HAND.DAT"), handGround);
    EXPECT_EQ(testing::FileBytes("ODD.DAT"), oddGround);

    run = Check({"LF"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "1 set checked, 0 with findings\n");
    // A mix of line ends, in a folder.
    PutBytes("levels/MIX.DAT", hills_[0]);
    PutBytes("levels/MIX.PNT", " 1 \r\n 0 \n 40 \r\n");
    PutBytes("levels/MIX.ENE", hills_[2]);
    run = Check({"--fix", "levels/mix.pnt"});
    EXPECT_EQ(run.out, "levels/MIX.PNT: line ends rewritten as CR LF\n1 set checked, 0 with findings, 1 fixed\n");
    EXPECT_EQ(testing::FileBytes("levels/MIX.PNT"), hills_[1]);
    EXPECT_EQ(testing::DirectoryEntries("levels").count(".MIX.tilepad-commit"), 0u);
}

}  // namespace
}  // namespace tilepad
