// The status panel with counts a hand-made level file set brings: the
// items still free are shown as they are, never wrapped to 16 bits.
#include <gtest/gtest.h>

#include <string>

#include "editor/run.h"
#include "editor/state.h"
#include "platform/headless/headless_host.h"
#include "platform/shared/screen_text.h"
#include "support/file_bytes.h"
#include "support/level_keys.h"
#include "support/run_script.h"
#include "support/scratch_dir.h"

namespace tilepad {
namespace {

using testing::GroundFile;
using testing::LoadKeys;
using testing::NumberLine;
using testing::PutBytes;
using testing::Repeat;
using testing::RunScript;

class StatusPanel : public testing::ScratchDirectoryTest {
protected:
    StatusPanel() : ScratchDirectoryTest("tilepad-panel-") {}
};

// The set "COUNTS" with every count c; a positive count is followed by as
// many positions, all in column 1.
void CountsSet(int c) {
    const std::string positions = c > 0 ? Repeat(NumberLine(8), c) : "";
    PutBytes("COUNTS.DAT", GroundFile());
    PutBytes("COUNTS.PNT", NumberLine(c) + NumberLine(c) + positions + positions);
    PutBytes("COUNTS.ENE", NumberLine(c) + positions);
}

// Text row r from text column 15 to the edge.
std::string PanelRow(const testing::RunResult& run, int r) { return run.Row(r).substr(14); }

std::string Padded(const std::string& text) { return text + std::string(26 - text.size(), ' '); }

TEST_F(StatusPanel, ShowsTheTrueItemsLeftForAnyLoadedCount) {
    const struct {
        int count;
        const char* left;  // 8 - count as the panel prints it
    } cases[] = {
        {-32768, " 32776"}, {-32761, " 32769"}, {-2, " 10"}, {9, "-1"}, {32767, "-32759"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count));
        CountsSet(c.count);
        auto run = RunScript(LoadKeys("counts"));
        EXPECT_EQ(run.stdoutText, "");
        EXPECT_EQ(editor.presentsPlaced, c.count);
        EXPECT_EQ(editor.bonusesPlaced, c.count);
        EXPECT_EQ(editor.enemiesPlaced, c.count);
        EXPECT_EQ(PanelRow(run, 1), Padded("p.x= 8 "));
        EXPECT_EQ(PanelRow(run, 2), Padded("p.y= 16 "));
        EXPECT_EQ(PanelRow(run, 3), Padded(std::string("presetsLeft:") + c.left + " "));
        EXPECT_EQ(PanelRow(run, 4), Padded(std::string("  bonusLeft:") + c.left + " "));
        EXPECT_EQ(PanelRow(run, 5), Padded(std::string("enemiesLeft:") + c.left + " "));
    }
}

// At -32768 a placing counts up and its removal back down, and the panel
// follows without left-over digits.
TEST_F(StatusPanel, PlacingAndRemovingAtTheLeastCount) {
    CountsSet(-32768);
    const std::string load = LoadKeys("counts") + "tap Right\nidle 1\n";
    auto placed = RunScript(load + "tap p\nidle 6\n");
    EXPECT_EQ(editor.presentsPlaced, -32767);
    EXPECT_EQ(PanelRow(placed, 3), Padded("presetsLeft: 32775 "));
    auto removed = RunScript(load + "tap p\nidle 3\ntap p\nidle 6\n");
    EXPECT_EQ(editor.presentsPlaced, -32768);
    EXPECT_EQ(editor.levelGrid(2, 1), Empty);
    EXPECT_EQ(PanelRow(removed, 3), Padded("presetsLeft: 32776 "));
}

// No key sequence puts an item in the grid beside a count of -32768 (a load
// places items only for a positive count, and every placing counts up), so
// the state is made by hand between two passes. The removal takes the item
// away and leaves the count at the least 16-bit value instead of wrapping.
TEST_F(StatusPanel, ARemovalAtTheLeastCountDoesNotWrap) {
    CountsSet(-32768);
    std::string error;
    auto script = ParseScript(LoadKeys("counts") + "tap Right\nidle 2\n" +
                                  "tap p\nidle 2\ntap b\nidle 2\ntap e\nidle 6\n",
                              error);
    ASSERT_TRUE(script) << error;
    HeadlessHost host(std::move(*script));
    host.captureStdout = true;
    CellKind next = Present;
    host.afterStep = [&](const Console&) {
        // Once the cursor is on column 2, each removal key meets the kind it
        // removes there.
        if (editor.cursor.x == 2 && next != Empty && editor.levelGrid(2, 1) == Empty) {
            editor.levelGrid(2, 1) = next;
            next = next == Present ? BonusPresent : next == BonusPresent ? Enemy : Empty;
        }
    };
    std::vector<std::string> text;
    host.onEnd = [&](const Console& final) { text = ScreenText(final); };
    EXPECT_EQ(RunTilepad(host), 0);
    EXPECT_EQ(host.capturedStdout, "");
    EXPECT_EQ(editor.levelGrid(2, 1), Empty);
    EXPECT_EQ(editor.presentsPlaced, -32768);
    EXPECT_EQ(editor.bonusesPlaced, -32768);
    EXPECT_EQ(editor.enemiesPlaced, -32768);
    ASSERT_EQ(text.size(), 25u);
    EXPECT_EQ(testing::AsciiRow(text[2]).substr(14), Padded("presetsLeft: 32776 "));
    EXPECT_EQ(testing::AsciiRow(text[3]).substr(14), Padded("  bonusLeft: 32776 "));
    EXPECT_EQ(testing::AsciiRow(text[4]).substr(14), Padded("enemiesLeft: 32776 "));
}

}  // namespace
}  // namespace tilepad
