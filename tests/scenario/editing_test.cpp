// The editing loop through the real main loop and the scripted keyboard.
#include <gtest/gtest.h>

#include <string>

#include "editor/state.h"
#include "support/run_script.h"

namespace tilepad {
namespace {

using testing::RunScript;

// One main-loop pass that polls KEY: its press at the poll, its release at
// the Space test, nothing at the F1 test.
std::string Pass(const std::string& key) { return "tap " + key + "\nidle 1\n"; }
std::string Passes(const std::string& key, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += Pass(key);
    return s;
}
int CountColour(const Console& screen, int colour) {
    int n = 0;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) n += screen.Pixel(x, y) == colour;
    return n;
}

TEST(Editing, StartsWithEmptyLevelAndPanel) {
    auto run = RunScript("idle 3\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(editor.cursor.x, 1);
    EXPECT_EQ(editor.cursor.y, 1);
    EXPECT_EQ(editor.running, 1);
    EXPECT_EQ(editor.levelGrid, LevelGrid());
    EXPECT_EQ(run.Row(1).substr(14, 10), "p.x= 8    ");
    EXPECT_EQ(run.Row(2).substr(14, 10), "p.y= 16   ");
    EXPECT_EQ(run.Row(3).substr(14, 15), "presetsLeft: 8 ");
    EXPECT_EQ(run.Row(4).substr(14, 15), "  bonusLeft: 8 ");
    EXPECT_EQ(run.Row(5).substr(14, 15), "enemiesLeft: 8 ");
    // The marker: 6 x 6 light green pixels at (8, 16) to (13, 21).
    EXPECT_EQ(CountColour(*run.finalConsole, 10), 36);
    EXPECT_EQ(run.finalConsole->Pixel(8, 16), 10);
    EXPECT_EQ(run.finalConsole->Pixel(13, 21), 10);
}

TEST(Editing, QuitEndsAtTheEndOfThatPass) {
    auto run = RunScript("tap q\nidle 100\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(editor.running, 0);
    EXPECT_EQ(run.asks, 3u);  // the rest of the script is never asked for
}

TEST(Editing, UpperCaseLettersAndOtherKeysDoNothing) {
    auto run = RunScript("press LShift\n" + Pass("p") + Pass("q") + "release LShift\n" + Pass("CapsLock") + Pass("p") +
                         Pass("Enter") + Pass("Esc") + Pass("5") + Pass("F2") + "idle 3\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(editor.running, 1);
    EXPECT_EQ(editor.presentsPlaced, 0);
    EXPECT_EQ(editor.levelGrid, LevelGrid());
}

TEST(Editing, ArrowThenHeldSpaceInOnePassPlacesGroundAtTheNewPosition) {
    auto run = RunScript("press Down\npress Space\nidle 1\n" "release Down\nidle 5\n");
    EXPECT_EQ(editor.cursor.y, 2);
    EXPECT_EQ(editor.levelGrid(1, 2), Ground);
    EXPECT_EQ(editor.levelGrid(1, 1), Empty);
}

TEST(Editing, PresentPolledWhileSpaceHeldLandsOverTheGround) {
    // Ground first in row 5, then a pass that polls p while Space is down.
    auto run = RunScript(Passes("Down", 4) + "press Space\nidle 2\nrelease Space\nidle 2\n" + Pass("Up") +
                         "press p\npress Space\nidle 1\nrelease Space\nidle 5\n");
    EXPECT_EQ(editor.cursor.y, 4);
    EXPECT_EQ(editor.levelGrid(1, 4), Present);
    EXPECT_EQ(editor.levelGrid(1, 5), Empty);  // the column's ground was taken away
    EXPECT_EQ(editor.presentsPlaced, 1);
}

TEST(Editing, HeldSpaceKeepsOneGroundCellPerColumn) {
    auto run = RunScript("press Space\nidle 4\n" + Pass("Down") + "idle 6\n" + Pass("Down") + "idle 3\nrelease Space\nidle 3\n");
    // While Space is held every pass places ground; the scan code changes with
    // the arrow presses, so the last ground is where Space last acted.
    int grounds = 0;
    for (int y = 1; y <= 12; ++y) grounds += editor.levelGrid(1, y) == Ground;
    EXPECT_EQ(grounds, 1);
}

TEST(Editing, LimitMessageAndRemovalNeverBlocked) {
    std::string script;
    for (int i = 0; i < 8; ++i) script += Pass("p") + Pass("Right");
    script += Pass("p");  // the ninth
    script += Pass("Left") + Pass("p");  // removes the eighth
    script += "idle 3\n";
    auto run = RunScript(script);
    EXPECT_EQ(editor.presentsPlaced, 7);
    EXPECT_EQ(editor.levelGrid(9, 1), Empty);
    EXPECT_EQ(editor.levelGrid(8, 1), Empty);
    EXPECT_EQ(run.Row(20).substr(0, 20), "MAX PRESENTS PLACED!");
    EXPECT_EQ(run.Row(3).substr(14, 15), "presetsLeft: 1 ");
}

TEST(Editing, BonusAndEnemyMessagesShareRow21) {
    std::string script;
    for (int i = 0; i < 8; ++i) script += Pass("b") + Pass("Right");
    script += Pass("Down");
    for (int i = 0; i < 8; ++i) script += Pass("e") + Pass("Left");
    script += Pass("Down") + Pass("b") + Pass("e") + "idle 3\n";
    auto run = RunScript(script);
    EXPECT_EQ(run.Row(21).substr(0, 20), "MAX ENEMIES PLACED! ");
    EXPECT_EQ(editor.bonusesPlaced, 8);
    EXPECT_EQ(editor.enemiesPlaced, 8);
}

TEST(Editing, OverwritingKeepsTheOverwrittenKindsCount) {
    auto run = RunScript(Pass("p") + Pass("b") + "press Space\nidle 2\nrelease Space\nidle 3\n" + Pass("e") + "idle 3\n");
    EXPECT_EQ(editor.levelGrid(1, 1), Enemy);
    EXPECT_EQ(editor.presentsPlaced, 1);
    EXPECT_EQ(editor.bonusesPlaced, 1);
    EXPECT_EQ(editor.enemiesPlaced, 1);
    EXPECT_EQ(run.Row(3).substr(14, 15), "presetsLeft: 7 ");
}

TEST(Editing, ClampingRepaintsTheMarkerInPlace) {
    auto run = RunScript(Passes("Right", 40) + Passes("Down", 15) + "idle 3\n");
    EXPECT_EQ(editor.cursor.x, 38);
    EXPECT_EQ(editor.cursor.y, 12);
    const Console& screen = *run.finalConsole;
    EXPECT_EQ(screen.Pixel(304, 192), 10);
    EXPECT_EQ(screen.Pixel(309, 197), 10);
    EXPECT_EQ(CountColour(screen, 10), 36);  // one marker, no trail
    EXPECT_EQ(run.Row(1).substr(14, 10), "p.x= 304  ");
    EXPECT_EQ(run.Row(2).substr(14, 10), "p.y= 192  ");
}

TEST(Editing, ShrinkingPanelValueLeavesNoDigitBehind) {
    auto run = RunScript(Passes("Right", 12) + Pass("Left") + "idle 3\n");
    EXPECT_EQ(editor.cursor.x, 12);
    EXPECT_EQ(run.Row(1).substr(14, 10), "p.x= 96   ");
}

TEST(Editing, FilledCellHidesTheMarkerAndAPresentShowsRed) {
    auto run = RunScript(Passes("Down", 3) + Pass("p") + "idle 3\n");
    const Console& screen = *run.finalConsole;
    // Cell (1, 4): pixels 8..16 x 64..80, red over the marker.
    EXPECT_EQ(screen.Pixel(8, 64), 4);
    EXPECT_EQ(screen.Pixel(16, 80), 4);
    EXPECT_EQ(CountColour(screen, 10), 0);
    EXPECT_EQ(CountColour(screen, 4), 9 * 17);
}

TEST(Editing, ACellUnderThePanelIsDrawnOverItsText) {
    auto run = RunScript(Passes("Right", 19) + Pass("p") + "idle 3\n");
    const Console& screen = *run.finalConsole;
    EXPECT_EQ(editor.levelGrid(20, 1), Present);
    EXPECT_EQ(screen.Pixel(160, 16), 4);
    EXPECT_EQ(screen.Pixel(168, 32), 4);
    EXPECT_EQ(screen.Pixel(168, 33), 0);
}

TEST(Editing, RowTwelveShowsAsAStripAtTheBottom) {
    auto run = RunScript(Passes("Down", 11) + "press Space\nidle 2\nrelease Space\nidle 3\n" + Pass("Up") + "idle 3\n");
    const Console& screen = *run.finalConsole;
    EXPECT_EQ(editor.levelGrid(1, 12), Ground);
    EXPECT_EQ(screen.Pixel(8, 192), 7);
    EXPECT_EQ(screen.Pixel(16, 199), 7);
}

TEST(Editing, RemovingAnItemErasesItsWholeBox) {
    auto run = RunScript(Pass("e") + Pass("Right") + Pass("e") + Pass("Left") + Pass("e") + "idle 3\n");
    const Console& screen = *run.finalConsole;
    EXPECT_EQ(editor.levelGrid(1, 1), Empty);
    EXPECT_EQ(editor.levelGrid(2, 1), Enemy);
    EXPECT_EQ(editor.enemiesPlaced, 1);
    EXPECT_EQ(screen.Pixel(8, 24), 0);
    EXPECT_EQ(screen.Pixel(15, 24), 0);
    EXPECT_EQ(screen.Pixel(16, 24), 2);  // the shared column is the neighbour's again
}

TEST(Editing, KeysBeyondTheBufferAreDroppedWithABeep) {
    // Sixteen presses while the help screen watches only the scan code: the
    // buffer takes fifteen, the sixteenth and the Enter are dropped.
    std::string script = "press F1\nidle 2\nrelease F1\n";
    for (int i = 0; i < 16; ++i) script += "tap Right\n";
    script += "press Enter\nrelease Enter\n" + std::string("idle 60\n");
    auto run = RunScript(script);
    EXPECT_EQ(run.beeps.size(), 2u);
    EXPECT_EQ(editor.cursor.x, 1 + 15);
}

// A replayed tap of Space or F1 is a quick tap as the window hands it over:
// seen by the pass's scan code tests wherever in the pass it lands, once.
TEST(Editing, ATapOfSpaceOrF1IsSeenWhereverItLandsInThePass) {
    for (int before = 0; before < 3; ++before) {
        SCOPED_TRACE(before);
        const std::string lead = before == 0 ? "" : "idle " + std::to_string(before) + "\n";
        auto run = RunScript(lead + "tap Space\n" + Pass("Down") + Pass("Down") + "tap Space\nidle 3\n");
        // The second tap's ground, two rows down, replaces the first.
        EXPECT_EQ(editor.levelGrid(1, 3), Ground);
        EXPECT_EQ(editor.levelGrid(1, 1), Empty);
        run = RunScript(lead + "tap Space\nidle 3\n");
        EXPECT_EQ(editor.levelGrid(1, 1), Ground);

        run = RunScript(lead + "tap F1\nidle 3\n");
        EXPECT_EQ(run.Row(1).substr(0, 5), " HELP") << run.Row(1);
    }
    // Old scripts hold Space with press, idle and release, as before.
    RunScript("press Space\nidle 2\nrelease Space\nidle 3\n");
    EXPECT_EQ(editor.levelGrid(1, 1), Ground);
}

}  // namespace
}  // namespace tilepad
