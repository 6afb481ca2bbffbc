// The help screen, the raw data view, the load question and what every
// screen leaves behind, read back from the picture through the real editor.
#include <gtest/gtest.h>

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

using testing::GroundFile;
using testing::kEndWait;
using testing::Keys;
using testing::LoadKeys;
using testing::LoadUntilWait;
using testing::PutBytes;
using testing::RunResult;
using testing::RunScript;
using testing::SaveUntilWait;

class Screens : public testing::ScratchDirectoryTest {
protected:
    Screens() : ScratchDirectoryTest("tilepad-screens-") {}
};

// F1 is held across a whole pass, so the pass's F1 test sees it.
const std::string kHelp = "press F1\nidle 3\nrelease F1\nidle 3\n";
const std::string kRawData = "tap r\nidle 3\n";

std::string Padded(const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); }

int MarkerPixels(const Console& screen) {
    int pixels = 0;
    for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) pixels += screen.Pixel(x, y) == 10;
    }
    return pixels;
}

TEST_F(Screens, HelpShowsItsTwentyThreeRows) {
    const std::vector<std::pair<std::string, int>> rows = {
        {" HELP", 10},
        {"______", 10},
        {"", 0},
        {" Arrow Keys - Move cursor", 15},
        {"  Space Bar - Place ground sprite", 15},
        {"    `e` Key - Place enemy sprite", 15},
        {"    `p` Key - Place present sprite", 15},
        {"    `b` Key - Place bonus present sprite", 15},
        {"    `r` Key - Show raw data output", 15},
        {"    `s` Key - Save level", 15},
        {"    `l` KEY - Load level", 15},
        {"    `q` Key - Quit", 15},
        {"         F1 - Help", 15},
        {"", 0},
        {"Press the corresponding key on a placed", 15},
        {"item to remove it. Ground cannot be ", 15},
        {"stacked and others on the same x will ", 15},
        {"automatically be removed on new ", 15},
        {"placement. Y values on enemies and ", 15},
        {"presents will be set to above ground on", 15},
        {"saving.", 15},
        {"", 0},
        {"Press enter to return", 12},
        {"", 0},
        {"", 0},
    };
    // The same whatever the level holds; F1 again, another key and the
    // Enter key's release leave it waiting.
    const std::string level = Keys().At(4, 12).Ground().At(4, 11).Put("e").Text();
    auto run = RunScript(level + kHelp + "tap F1\ntap x\nrelease Enter\nidle 3\n");
    ASSERT_EQ(run.text.size(), 25u);
    for (int r = 1; r <= 25; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        const auto& [text, colour] = rows[static_cast<std::size_t>(r - 1)];
        EXPECT_EQ(run.Row(r), Padded(text, 40));
        EXPECT_EQ(RowColours(*run.finalConsole, r), colour == 0 ? std::set<int>{} : std::set<int>{colour});
    }
}

TEST_F(Screens, RawDataShowsTheLevelProper) {
    // Row 0 and column 0 hold values only a load can put there: the present
    // above ground in row 1 goes to row 0 and must not show.
    PutBytes("HIGH.DAT", GroundFile({{30, " 16 \r\n"}}));
    PutBytes("HIGH.PNT", " 1 \r\n 0 \r\n 240 \r\n");
    PutBytes("HIGH.ENE", " 0 \r\n");
    const std::string load = LoadKeys("high");
    const std::string level =
        Keys().At(1, 12).Ground().At(2, 12).Ground().At(3, 3).Put("p").At(38, 3).Put("b").At(38, 7).Put("e").Text();
    auto run = RunScript(load + level + kRawData);
    ASSERT_EQ(editor.levelGrid(30, 0), Present);
    const Console& screen = *run.finalConsole;
    EXPECT_EQ(screen.screenMode, 12);
    ASSERT_EQ(run.text.size(), 30u);

    std::map<int, std::string> expected;
    const std::string empty = [] {
        std::string row;
        for (int c = 1; c <= 38; ++c) row += " 0";
        return row;
    }();
    for (int r = 1; r <= 12; ++r) expected[r] = empty;
    expected[1][2 * 30 - 1] = '7';
    expected[12][1] = '7';
    expected[12][3] = '7';
    expected[3][5] = '4';
    expected[3][75] = '5';
    expected[7][75] = '2';
    for (int r = 1; r <= 30; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        if (r <= 12) {
            EXPECT_EQ(run.Row(r), Padded(expected[r], 80));
            EXPECT_EQ(RowColours(screen, r), std::set<int>{15});
        } else if (r == 20) {
            EXPECT_EQ(run.Row(r), Padded("Press enter to return", 80));
            EXPECT_EQ(RowColours(screen, r), std::set<int>{15});
        } else {
            EXPECT_EQ(run.Row(r), std::string(80, ' '));
        }
    }

    auto back = RunScript(load + level + kRawData + kEndWait);
    EXPECT_EQ(back.finalConsole->screenMode, 7);
    EXPECT_EQ(back.text.size(), 25u);
    EXPECT_EQ(back.Row(3).substr(14, 15), "presetsLeft: 6 ");
}

TEST_F(Screens, LoadQuestion) {
    auto run = RunScript("tap l\nidle 3\n");
    EXPECT_EQ(run.Row(10), Padded("    UNSAVED WORK WILL BE LOST", 40));
    EXPECT_EQ(RowColours(*run.finalConsole, 10), std::set<int>{4});
    EXPECT_EQ(run.Row(11).substr(0, 20), "    CONTINUE? [y/N] ");
    EXPECT_EQ(RowColours(*run.finalConsole, 11), std::set<int>{12});
}

TEST_F(Screens, OnlyYAnswersTheLoadQuestion) {
    struct Answer {
        std::string typed;
        std::string answer;
        bool loads;
    };
    const std::vector<Answer> answers = {
        {"Y", "Y", false}, {"yes", "yes", false}, {"n", "n", false}, {"", "", false}, {" y ", "y", true},
    };
    const std::string level = Keys().At(2, 2).Put("p").Text();
    for (const auto& a : answers) {
        SCOPED_TRACE("answer \"" + a.typed + "\"");
        const std::string typed = a.typed.empty() ? "" : "type " + a.typed + "\n";
        auto run = RunScript(level + "tap l\nidle 1\n" + typed + "tap Enter\nidle 6\n");
        EXPECT_EQ(editor.loadAnswer, a.answer);
        if (a.loads) {
            EXPECT_EQ(run.Row(2), Padded("LOAD LEVEL", 40));
            EXPECT_EQ(run.Row(4).substr(0, 18), "Enter level name: ");
        } else {
            // The question is gone and the editor is back with its level.
            EXPECT_EQ(run.Row(10), std::string(40, ' '));
            EXPECT_EQ(run.Row(11), std::string(40, ' '));
            EXPECT_EQ(run.Row(3).substr(14, 15), "presetsLeft: 7 ");
            EXPECT_EQ(editor.levelGrid(2, 2), Present);
            EXPECT_EQ(run.finalConsole->Pixel(16, 32), Present);
        }
    }
}

// After every screen the panel and cells come back on the next pass, the
// marker only with the next cursor move, and keys typed during the wait are
// carried out afterwards.
TEST_F(Screens, WhatEachScreenLeavesBehind) {
    PutBytes("FLAT.DAT", GroundFile());
    PutBytes("FLAT.PNT", " 0 \r\n 1 \r\n 16 \r\n");
    PutBytes("FLAT.ENE", " 0 \r\n");
    struct Screen {
        const char* what;
        std::string open;  // up to the wait, or to the end for the declined question
        bool waits;
        int bonusX, bonusY;  // a bonus present the level holds afterwards
        int cursorY;
    };
    // The cursor stands away from the bonus present, whose fill would
    // cover a corner of the marker.
    const std::string level = Keys().At(6, 5).Put("b").At(9, 5).Text();
    const std::vector<Screen> screens = {
        {"help", kHelp, true, 6, 5, 5},
        {"raw data", kRawData, true, 6, 5, 5},
        {"save", SaveUntilWait("flat2"), true, 6, 5, 5},
        {"declined load", "tap l\nidle 1\ntype n\ntap Enter\n", false, 6, 5, 5},
        {"load", LoadUntilWait("flat"), true, 2, 12, 1},
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(s.what);
        const std::string end = s.waits ? kEndWait : "idle 6\n";
        auto still = RunScript(level + s.open + end);
        const Console& screen = *still.finalConsole;
        EXPECT_EQ(screen.screenMode, 7);
        EXPECT_EQ(MarkerPixels(screen), 0);
        EXPECT_EQ(screen.Pixel(s.bonusX * 8 + 3, s.bonusY * 16 + 4), BonusPresent);
        EXPECT_EQ(still.Row(4).substr(14, 15), "  bonusLeft: 7 ");
        EXPECT_EQ(editor.cursor.y, s.cursorY);

        // Down typed while the screen waits moves the cursor once it returns.
        auto moved = RunScript(level + s.open + "tap Down\nidle 1\n" + end);
        EXPECT_EQ(editor.cursor.y, s.cursorY + 1);
        EXPECT_EQ(MarkerPixels(*moved.finalConsole), 36);

    }
    // The help screen's own example: a p typed during the wait.
    RunScript(kHelp + "tap p\n" + kEndWait);
    EXPECT_EQ(editor.levelGrid(1, 1), Present);
    EXPECT_EQ(editor.presentsPlaced, 1);
}

}  // namespace
}  // namespace tilepad
