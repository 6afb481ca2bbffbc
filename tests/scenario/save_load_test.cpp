// Saving and loading through the real editor: the screens, round trips, and
// failures that leave the editor running with its level and the disk as
// they were.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "editor/state.h"
#include "support/file_bytes.h"
#include "support/level_keys.h"
#include "support/row_colours.h"
#include "support/run_script.h"
#include "support/scratch_dir.h"

namespace tilepad {
namespace {

using testing::RowColours;

using testing::FileBytes;
using testing::kEndWait;
using testing::Keys;
using testing::LoadUntilWait;
using testing::NumberLine;
using testing::PutBytes;
using testing::Repeat;
using testing::RunResult;
using testing::RunScript;
using testing::SaveUntilWait;
namespace fs = std::filesystem;

// Types whole saves and loads into the editor as key scripts, then checks the picture, the files
// and the level in memory. Every test works in a scratch directory, so the short file names used
// here are relative to it. RunScript gives back the last picture, while the level is read from the
// global editor state, which the next run changes; a test that compares two runs copies it first.
// Scripts that stop at the wait show the result screen, and adding kEndWait carries on into the
// editor.
class SaveLoad : public testing::ScratchDirectoryTest {
protected:
    SaveLoad() : ScratchDirectoryTest("tilepad-saveload-") {}
};

// Every entry below the current directory with its bytes.
std::map<std::string, std::string> DiskSnapshot() {
    std::map<std::string, std::string> snapshot;
    for (const auto& entry : fs::recursive_directory_iterator(fs::current_path())) {
        const std::string name = fs::relative(entry.path()).string();
        // Directories get a marker in place of bytes, so replacing one by a file, or removing an
        // empty one, also changes the snapshot.
        snapshot[name] = entry.is_directory() ? "<directory>" : FileBytes(entry.path());
    }
    return snapshot;
}

// A ground file with the given rows (column -> row), 4080 elsewhere.
std::string GroundFile(const std::map<int, int>& rows = {}) {
    std::map<int, std::string> lines;
    // The files hold pixels, 16 to a row: row 12 is written as 192.
    for (const auto& [column, row] : rows) lines[column] = NumberLine(row * 16);
    return testing::GroundFile(lines);
}

// The text must not be longer than width, because the subtraction is unsigned and would wrap round
// to a huge count.
std::string Padded(const std::string& text, std::size_t width = 40) { return text + std::string(width - text.size(), ' '); }

// Rows that are not in the map must be blank, so a listing describes the whole picture and stray
// text anywhere fails the test. A listed row must show its text in exactly one colour.
void ExpectScreen(const RunResult& run, const std::map<int, std::pair<std::string, int>>& rows) {
    for (int r = 1; r <= 25; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        auto it = rows.find(r);
        if (it == rows.end()) {
            EXPECT_EQ(run.Row(r), Padded(""));
            continue;
        }
        EXPECT_EQ(run.Row(r), Padded(it->second.first));
        EXPECT_EQ(RowColours(*run.finalConsole, r), std::set<int>{it->second.second});
    }
}

TEST_F(SaveLoad, SaveScreen) {
    // The present stands in column 2, row 3. The items file holds the number of presents, the
    // number of bonus presents and then each column in pixels, here 2 * 8 = 16. The row is not
    // stored.
    auto run = RunScript(Keys().At(2, 3).Put("p").Text() + SaveUntilWait("LEVEL1"));
    EXPECT_EQ(run.finalConsole->screenMode, 7);
    ExpectScreen(run, {{2, {"SAVE LEVEL", 10}},
                       {4, {"Enter level name: LEVEL1", 15}},
                       {6, {"SAVED!", 14}},
                       {20, {"Press enter to return", 15}}});
    // Written before "SAVED!" shows.
    EXPECT_EQ(FileBytes("LEVEL1.PNT"), " 1 \r\n 0 \r\n 16 \r\n");
}

TEST_F(SaveLoad, LoadScreen) {
    PutBytes("LEVEL1.DAT", GroundFile({{1, 12}}));
    PutBytes("LEVEL1.PNT", " 1 \r\n 0 \r\n 8 \r\n");
    PutBytes("LEVEL1.ENE", " 0 \r\n");
    // The name is typed in small letters and shown that way, although the files on the disk have
    // capitals.
    auto run = RunScript(LoadUntilWait("level1"));
    ExpectScreen(run, {{2, {"LOAD LEVEL", 10}},
                       {4, {"Enter level name: level1", 15}},
                       {6, {"LEVEL LOADED!", 14}},
                       {20, {"Press enter to return", 15}}});
    // The file gives only x = 8, which is column 1. The row comes from the ground of that column:
    // it lies in row 12, so the present goes to row 11.
    EXPECT_EQ(editor.levelGrid(1, 11), Present);
}

// The result follows the row where the input left the text cursor.
TEST_F(SaveLoad, ResultFollowsARepeatedPrompt) {
    // The comma makes two values where one is asked for, so the line is refused and the prompt
    // comes again on row 7. The result stays two rows below the prompt, on row 9 instead of row 6.
    auto run = RunScript("tap s\nidle 1\ntype a,b\ntap Enter\ntype level1\ntap Enter\nidle 3\n");
    ExpectScreen(run, {{2, {"SAVE LEVEL", 10}},
                       {4, {"Enter level name: a,b", 15}},
                       {6, {"Redo from start", 15}},
                       {7, {"Enter level name: level1", 15}},
                       {9, {"SAVED!", 14}},
                       {20, {"Press enter to return", 15}}});
}

TEST_F(SaveLoad, RoundTripKeepsALevel) {
    // Every item stands on the ground of its column, one per column; the
    // enemy of column 30 stands on the floor below the level.
    const std::string keys = Keys()
                                 .At(1, 12).Ground().At(1, 11).Put("p")
                                 .At(2, 2).Ground()
                                 .At(7, 7).Ground().At(7, 6).Put("b")
                                 .At(12, 4).Ground().At(12, 3).Put("e")
                                 .At(13, 9).Ground().At(13, 8).Put("p")
                                 .At(30, 12).Put("e")
                                 .At(38, 5).Ground().At(38, 4).Put("b")
                                 .Text();
    RunScript(keys + SaveUntilWait("round") + kEndWait);
    // A copy, because the load below writes to the same global state.
    const EditorState saved = editor;
    EXPECT_EQ(saved.presentsPlaced, 2);
    EXPECT_EQ(saved.bonusesPlaced, 2);
    EXPECT_EQ(saved.enemiesPlaced, 2);

    auto run = RunScript(LoadUntilWait("round") + kEndWait);
    EXPECT_EQ(run.stdoutText, "");
    EXPECT_EQ(editor.levelGrid, saved.levelGrid);
    EXPECT_EQ(editor.presentsPlaced, 2);
    EXPECT_EQ(editor.bonusesPlaced, 2);
    EXPECT_EQ(editor.enemiesPlaced, 2);
    EXPECT_EQ(editor.cursor.x, 1);
    EXPECT_EQ(editor.cursor.y, 1);
}

// Whatever the editor holds, the set it writes reads back, and reading it
// and saving again gives the same bytes.
TEST_F(SaveLoad, EverySavedSetLoadsBack) {
    const std::string keys = Keys()
                                 .At(5, 9).Ground().At(5, 2).Put("p").At(5, 3).Put("p")  // two in a column
                                 .At(8, 6).Put("p").Put("e")                              // overwritten
                                 .At(9, 4).Put("b").Ground()                               // under ground
                                 .At(20, 1).Put("b")                                       // no ground
                                 .Text();
    // All three commands run in one editor, so the second save writes the level that the load has
    // just built and not the one that was typed.
    auto run = RunScript(keys + SaveUntilWait("first") + kEndWait + LoadUntilWait("first") + kEndWait +
                         SaveUntilWait("second") + kEndWait);
    EXPECT_EQ(run.stdoutText, "");
    EXPECT_EQ(FileBytes("SECOND.DAT"), FileBytes("FIRST.DAT"));
    EXPECT_EQ(FileBytes("SECOND.PNT"), FileBytes("FIRST.PNT"));
    EXPECT_EQ(FileBytes("SECOND.ENE"), FileBytes("FIRST.ENE"));
    // One present and one bonus present: column 5 gives 40 and column 20 gives 160. The two
    // presents of column 5 count once, and the bonus present of column 9 is gone under its ground.
    EXPECT_EQ(FileBytes("FIRST.PNT"), " 1 \r\n 1 \r\n 40 \r\n 160 \r\n");
    // The enemy took the place of the present in column 8, and 8 * 8 = 64.
    EXPECT_EQ(FileBytes("FIRST.ENE"), " 1 \r\n 64 \r\n");
    // The loaded level: items on the ground of their column, counts as read.
    EXPECT_EQ(editor.levelGrid(5, 8), Present);
    EXPECT_EQ(editor.levelGrid(5, 2), Empty);
    // Column 8 has no ground, so the item stands in row 12, the lowest of the level. Column 20
    // below is the same case.
    EXPECT_EQ(editor.levelGrid(8, 12), Enemy);
    EXPECT_EQ(editor.levelGrid(9, 4), Ground);
    EXPECT_EQ(editor.levelGrid(20, 12), BonusPresent);
    EXPECT_EQ(editor.presentsPlaced, 1);
    EXPECT_EQ(editor.bonusesPlaced, 1);
    EXPECT_EQ(editor.enemiesPlaced, 1);
}

struct FailureCase {
    const char* what;
    std::function<void()> disk;  // the files before the command
    bool save;
    std::string name;
    std::string message;
};

// Writes a small set that loads: a present at x = 24, which is column 3 and lands in row 9 above
// the ground of row 10, and an enemy at x = 32, which is column 4 and lands in row 5. The failure
// cases start from it and spoil one thing.
void ValidSet(const std::string& base) {
    PutBytes(base + ".DAT", GroundFile({{3, 10}, {4, 6}}));
    PutBytes(base + ".PNT", " 1 \r\n 0 \r\n 24 \r\n");
    PutBytes(base + ".ENE", " 1 \r\n 32 \r\n");
}

TEST_F(SaveLoad, FailuresLeaveTheEditorAndTheDiskAsTheyWere) {
    const std::vector<FailureCase> cases = {
        {"save: empty name", [] {}, true, "", "Bad file name"},
        {"save: nine letters", [] { ValidSet("LONGLEVE"); }, true, "LONGLEVEL", "Bad file name"},
        {"save: a dot", [] {}, true, "LEVEL.1", "Bad file name"},
        {"save: an asterisk", [] {}, true, "A*B", "Bad file name"},
        {"save: a directory where the items file should be",
         [] {
             ValidSet("LEVEL1");
             // The file has to go first, since a directory cannot be created under a name that is
             // taken. The directory then blocks the name for the editor.
             fs::remove("LEVEL1.PNT");
             fs::create_directory("LEVEL1.PNT");
         },
         true, "level1", "Path/File access error"},
        {"save: the old set stays whole when the last file fails",
         [] {
             ValidSet("LEVEL1");
             fs::remove("LEVEL1.ENE");
             // The items file and the ground file can still be written here, so the unchanged disk
             // shows that a failure at the third file leaves the old two in place.
             fs::create_directory("LEVEL1.ENE");
         },
         true, "level1", "Path/File access error"},
        {"save: another drive from its root", [] {}, true, "D:\\L1", "Device unavailable"},
        {"save: another drive's current directory", [] {}, true, "D:L1", "Device unavailable"},
        {"save: a bad byte after another drive's root", [] {}, true, "D:\\A;B", "Bad file name"},
        {"load: nine letters after another drive's root", [] {}, false, "D:\\LONGLEVEL", "Bad file name"},
        {"load: above another drive's root", [] {}, false, "D:\\..\\L1", "Bad file name"},
        {"load: two dots after another drive's root", [] {}, false, "D:/A.B.C", "Bad file name"},
        {"load: empty name", [] { ValidSet("X"); }, false, "", "Bad file name"},
        {"load: nine letters", [] { ValidSet("LONGLEVE"); }, false, "LONGLEVEL", "Bad file name"},
        {"load: a missing set", [] {}, false, "level1", "File not found"},
        {"load: the enemies file missing after the others were read",
         [] {
             ValidSet("LEVEL1");
             fs::remove("LEVEL1.ENE");
         },
         false, "level1", "File not found"},
        {"load: an items file too short for its counts",
         [] {
             ValidSet("LEVEL1");
             // The count promises two presents, but only one position follows.
             PutBytes("LEVEL1.PNT", " 2 \r\n 0 \r\n 24 \r\n");
         },
         false, "level1", "Input past end of file"},
        {"load: a 1Ah byte before a needed value",
         [] {
             ValidSet("LEVEL1");
             // The byte 1Ah ends the file for the reader, so the count of 1 is read and the 32
             // behind it is not reached. In the literal, the space after 1a also ends the hex
             // escape.
             PutBytes("LEVEL1.ENE", " 1 \r\n\x1a 32 \r\n");
         },
         false, "level1", "Input past end of file"},
        {"load: a ground value that overflows",
         [] {
             ValidSet("LEVEL1");
             // 20 + 1 + 17 makes 38 lines, one for each column of the level, so the file is long
             // enough and only the value in the middle can fail.
             PutBytes("LEVEL1.DAT", Repeat(NumberLine(4080), 20) + " 40000 \r\n" + Repeat(NumberLine(4080), 17));
         },
         false, "level1", "Overflow"},
        {"load: a directory where the items file should be",
         [] {
             ValidSet("LEVEL1");
             fs::remove("LEVEL1.PNT");
             fs::create_directory("LEVEL1.PNT");
         },
         false, "level1", "Path/File access error"},
    };
    // A level, and the cursor away from (1, 1), that a failure must not touch.
    const std::string before = Keys().At(3, 12).Ground().At(3, 11).Put("p").At(6, 4).Put("e").Text();
    // Run after each failure too: the move from column 6 to 7 shows that the editor still takes
    // keys, and it lets both cursors be compared at the same place.
    const std::string after = "tap Right\nidle 1\nidle 6\n";
    // The reference run, with the same keys but no save or load between them.
    RunScript(before + after);
    const EditorState expected = editor;
    // If the Right key had no effect here, the cursor comparison below would prove nothing about
    // the editor going on.
    ASSERT_EQ(expected.cursor.x, 7);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Some cases leave directories behind, so everything is removed with its contents before
        // the next case sets up its files.
        for (const auto& entry : fs::directory_iterator(fs::current_path())) fs::remove_all(entry.path());
        c.disk();
        // Taken after the case has put its files in place and before the editor runs, so any later
        // difference comes from the command.
        const auto disk = DiskSnapshot();
        const std::string command = c.save ? SaveUntilWait(c.name) : LoadUntilWait(c.name);

        // Each case runs twice: first only up to the wait, where the message can be read, then
        // through to the editor. The second run starts from the same disk, since the first is
        // checked to have left it unchanged.
        auto shown = RunScript(before + command);
        EXPECT_EQ(shown.Row(6), Padded(c.message));
        EXPECT_EQ(RowColours(*shown.finalConsole, 6), std::set<int>{12});
        EXPECT_EQ(shown.Row(20), Padded("Press enter to return"));
        EXPECT_EQ(DiskSnapshot(), disk);

        auto run = RunScript(before + command + kEndWait + after);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.stdoutText, "");  // no fatal report
        // The script ran out while the editor was still going; the failure did not end its loop.
        EXPECT_EQ(editor.running, 1);
        EXPECT_EQ(editor.levelGrid, expected.levelGrid);
        EXPECT_EQ(editor.cursor.x, expected.cursor.x);
        EXPECT_EQ(editor.cursor.y, expected.cursor.y);
        EXPECT_EQ(editor.presentsPlaced, expected.presentsPlaced);
        EXPECT_EQ(editor.bonusesPlaced, expected.bonusesPlaced);
        EXPECT_EQ(editor.enemiesPlaced, expected.enemiesPlaced);
        EXPECT_EQ(DiskSnapshot(), disk);
        // Back in the editor: the panel is drawn again.
        EXPECT_EQ(run.Row(1).substr(14, 10), "p.x= 56   ");
    }
}

// The rows a text written from column 1 of row takes, 40 characters each.
void PutWrapped(std::map<int, std::pair<std::string, int>>& rows, int row, const std::string& text, int colour) {
    // A text of 45 characters gives a row of 40 and a row of 5. One of exactly 40 takes a single
    // row and adds no empty entry for the next, which ExpectScreen then wants blank.
    for (std::size_t at = 0; at < text.size(); at += 40, ++row) rows[row] = {text.substr(at, 40), colour};
}

// A level name of n characters: "." parts that the name rules drop, then
// the set's name.
std::string LongName(std::size_t n) { return Repeat(".\\", 8) + std::string("LEVEL12").substr(0, n - 16); }

// Inputs that end at column 39, at column 40 (the row exactly full, the
// cursor in pending wrap) and at column 1 of the next row: the empty row and
// the message follow the last row the input uses, as does "Redo from start".
TEST_F(SaveLoad, ResultFollowsAnInputThatFillsItsRow) {
    // One set for each length tried: the 16 characters of dropped parts plus 5, 6 or 7 letters
    // make names of 21, 22 and 23.
    for (const char* set : {"LEVEL", "LEVEL1", "LEVEL12"}) ValidSet(set);
    const std::string prompt = "Enter level name: ";
    for (bool save : {true, false}) {
        for (std::size_t n : {21u, 22u, 23u}) {
            // The prompt has 18 characters, so the input ends at column 39, at column 40 or, with
            // 41 in all, on row 5. At 22 the row is full, but the cursor still counts as being on
            // row 4.
            const int lastRow = n < 23 ? 4 : 5;  // of the input after the prompt on row 4
            // Also n characters long, so it ends at the same column as the name; its comma gets
            // the line refused.
            const std::string failing = "a," + std::string(n - 2, 'x');
            const struct {
                const char* what;
                std::vector<std::string> lines;  // typed, each ended with Enter
                std::vector<std::pair<int, std::string>> texts;  // from row 4 on, colour 15
                int resultRow;
            } cases[] = {
                {"the name", {LongName(n)}, {{4, prompt + LongName(n)}}, lastRow + 2},
                {"a failed line, then a short name",
                 {failing, "level1"},
                 {{4, prompt + failing}, {lastRow + 2, "Redo from start"}, {lastRow + 3, prompt + "level1"}},
                 lastRow + 5},
                {"a short failed line, then the name",
                 {"a,b", LongName(n)},
                 {{4, prompt + "a,b"}, {6, "Redo from start"}, {7, prompt + LongName(n)}},
                 lastRow + 5},
            };
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(save ? "save: " : "load: ") + c.what + ", " + std::to_string(n) + " typed");
                // A load has to get past its question first, so y is typed there before the name
                // prompt appears.
                std::string script = save ? "tap s\nidle 1\n" : "tap l\nidle 1\ntype y\ntap Enter\n";
                for (const auto& line : c.lines) script += "type " + line + "\ntap Enter\n";
                auto run = RunScript(script + "idle 3\n");
                std::map<int, std::pair<std::string, int>> rows = {{2, {save ? "SAVE LEVEL" : "LOAD LEVEL", 10}},
                                                                   {20, {"Press enter to return", 15}}};
                for (const auto& [row, text] : c.texts) PutWrapped(rows, row, text, 15);
                // With 23 typed, the first case has its result on row 7, and the other two have it
                // on row 10.
                rows[c.resultRow] = {save ? "SAVED!" : "LEVEL LOADED!", 14};
                ExpectScreen(run, rows);
            }
        }
    }
}

// The load question's answer from column 21 of row 11, with "Redo from
// start" after it and the question asked again on the row below.
TEST_F(SaveLoad, TheLoadQuestionsRedoFollowsAnAnswerThatFillsItsRow) {
    for (std::size_t n : {19u, 20u, 21u}) {
        SCOPED_TRACE(std::to_string(n) + " typed");
        const std::string answer = "y," + std::string(n - 2, 'x');
        auto run = RunScript("tap l\nidle 1\ntype " + answer + "\ntap Enter\nidle 3\n");
        // The question takes 20 characters, so 19 and 20 typed stay on row 11 and 21 typed spill
        // one character onto row 12. One row is left empty in either case.
        const int redoRow = n < 21 ? 13 : 14;
        EXPECT_EQ(run.Row(10), Padded("    UNSAVED WORK WILL BE LOST"));
        const std::string typed = "    CONTINUE? [y/N] " + answer;
        EXPECT_EQ(run.Row(11), Padded(typed.substr(0, 40)));
        EXPECT_EQ(run.Row(12), Padded(n < 21 ? "" : typed.substr(40)));
        // Checks the empty row between the answer and the message: row 12 if the answer fitted,
        // row 13 if it wrapped.
        for (int r = 12 + (n < 21 ? 0 : 1); r < redoRow; ++r) EXPECT_EQ(run.Row(r), Padded("")) << "row " << r;
        EXPECT_EQ(run.Row(redoRow), Padded("Redo from start"));
        EXPECT_EQ(RowColours(*run.finalConsole, redoRow), std::set<int>{12});
        // When asked again, the question starts at column 1, without the four spaces it had at
        // first.
        EXPECT_EQ(run.Row(redoRow + 1), Padded("CONTINUE? [y/N] "));
        EXPECT_EQ(run.Row(redoRow + 2), Padded(""));
    }
    // An answer of y that fills its row still opens the load screen.
    ValidSet("LEVEL1");
    // 19 spaces and the y make 20 characters, which fill the row exactly. The spaces do not count
    // in the answer, and the result is on row 6 as after a short one.
    auto run = RunScript("tap l\nidle 1\ntype " + std::string(19, ' ') + "y\ntap Enter\ntype level1\ntap Enter\nidle 3\n");
    EXPECT_EQ(run.Row(6), Padded("LEVEL LOADED!"));
}

// A load that fails part-way gives its channel back, so the next one works.
TEST_F(SaveLoad, LoadingWorksAfterAFailedLoad) {
    ValidSet("GOOD");
    for (const char* broken : {"PNT", "ENE"}) {
        SCOPED_TRACE(broken);
        // Written again in each round, so that only one file is broken at a time.
        ValidSet("BAD");
        // The count asks for three items and the file ends too early, so the load fails while it
        // is still reading this file.
        PutBytes(std::string("BAD.") + broken, " 3 \r\n 0 \r\n");
        // Both loads must be in one script, as it is the same running editor that has to be able
        // to open its files again.
        auto run = RunScript(LoadUntilWait("bad") + kEndWait + LoadUntilWait("good"));
        EXPECT_EQ(run.Row(6), Padded("LEVEL LOADED!"));
        EXPECT_EQ(editor.levelGrid(3, 9), Present);
        EXPECT_EQ(editor.levelGrid(4, 5), Enemy);
    }
}

TEST_F(SaveLoad, ReadOnlyDirectoryLeavesTheOldSet) {
    ValidSet("LEVEL1");
    // Without write permission, files can still be listed and read, which the snapshots need, but
    // none can be created, renamed or removed in the directory.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    if (access(dir_.c_str(), W_OK) == 0) GTEST_SKIP() << "the directory stays writable for this user (root)";
    const auto disk = DiskSnapshot();
    auto shown = RunScript(SaveUntilWait("level1"));
    EXPECT_EQ(shown.Row(6), Padded("Path/File access error"));
    // The save is repeated with an item in the level, now going back to the editor, to show that
    // the unsaved work is still there.
    auto run = RunScript(Keys().At(2, 2).Put("b").Text() + SaveUntilWait("level1") + kEndWait);
    EXPECT_EQ(run.stdoutText, "");
    EXPECT_NE(run.Row(1).find("p.x="), std::string::npos);
    EXPECT_EQ(editor.levelGrid(2, 2), BonusPresent);
    EXPECT_EQ(DiskSnapshot(), disk);
}

// Ctrl-C at the name prompt is a break, not a failure of the save.
TEST_F(SaveLoad, BreakAtTheNamePromptEndsTheEditor) {
    // The idle stretch keeps the script going while the key prompt waits, so the last picture
    // shows the prompt.
    auto run = RunScript("tap s\nidle 1\ntype ab\npress LCtrl\ntap c\nrelease LCtrl\nidle 20\n");
    EXPECT_EQ(run.Row(4), Padded("Enter level name: ab*Break*"));
    EXPECT_EQ(run.Row(5), Padded("Hit any key to return to system"));
    // The two letters typed so far would have been a usable name, yet no file was started for
    // them.
    EXPECT_TRUE(DiskSnapshot().empty());
}

}  // namespace
}  // namespace tilepad
