// What the editor knows of its level against the set on disk, through the
// real main loop: the title a host is told, the copies its keeper is handed,
// and a start with a set opened or a level recovered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "editor/document.h"
#include "editor/run.h"
#include "platform/headless/headless_host.h"
#include "platform/command_line.h"
#include "platform/shared/recovery_store.h"
#include "editor/state.h"
#include "support/file_bytes.h"
#include "support/key_chords.h"
#include "support/level_keys.h"
#include "support/run_script.h"
#include "support/scratch_dir.h"

namespace tilepad {
namespace {

using testing::Ctrl;
using testing::Keys;
using testing::LoadKeys;
using testing::RunOptions;
using testing::RunScript;
using testing::SaveKeys;
using Titles = std::vector<std::pair<std::string, bool>>;

class UnsavedWork : public testing::ScratchDirectoryTest {
protected:
    UnsavedWork() : ScratchDirectoryTest("tilepad-unsaved-") {}
};

// Records what the editor hands its keeper.
class RecordingKeeper : public LevelKeeper {
public:
    std::vector<std::string> calls;
    Level lastKept;
    Level ended;
    bool endedUnsaved = false;
    void Keep(const Level& level, const std::string& setName) override {
        calls.push_back("keep " + setName);
        lastKept = level;
    }
    void Settled(bool loaded) override { calls.push_back(loaded ? "settled loaded" : "settled saved"); }
    void Ending(const Level& level, const std::string& setName, bool unsaved) override {
        calls.push_back("ending " + setName + (unsaved ? " unsaved" : " saved"));
        ended = level;
        endedUnsaved = unsaved;
    }
};

TEST_F(UnsavedWork, TheTitleNamesTheSetAndMarksChanges) {
    // Each step's keys and the titles they add (none: the state stays).
    struct Step {
        std::string keys;
        Titles added;
    };
    const std::vector<Step> steps = {
        {"", {{"TILEPAD", false}}},
        {Keys().At(3, 5).Put("p").Text(), {{"TILEPAD", true}}},
        {"tap Right\nidle 1\n", {}},  // the cursor is no part of a set
        {SaveKeys("level1"), {{"TILEPAD - LEVEL1", false}}},
        {Keys().At(3, 5).Put("e").Text(), {{"TILEPAD - LEVEL1 *", true}}},
        // Removing it again: the level is the set's again.
        {"tap e\nidle 1\n", {{"TILEPAD - LEVEL1", false}}},
        // Ground over ground changes nothing, also while Space is held.
        {Keys().At(3, 5).Ground().Text(), {{"TILEPAD - LEVEL1 *", true}}},
        {Keys().At(3, 5).Ground().Text(), {}},
        {"tap b\nidle 1\n", {}},  // still unsaved
        // A failed load keeps the level, its set and its mark.
        {LoadKeys("nothere"), {}},
        {LoadKeys("level1"), {{"TILEPAD - LEVEL1", false}}},
        {"tap p\nidle 1\n" + SaveKeys("second"), {{"TILEPAD - LEVEL1 *", true}, {"TILEPAD - SECOND", false}}},
    };
    std::string script;
    Titles expected;
    for (const Step& step : steps) {
        script += step.keys;
        expected.insert(expected.end(), step.added.begin(), step.added.end());
    }
    const auto run = RunScript(script + "tap q\nidle 3\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.titles, expected);
}

TEST_F(UnsavedWork, TheKeeperGetsEveryChangeAndTheEnd) {
    RecordingKeeper keeper;
    RunOptions options;
    options.start.keeper = &keeper;
    const auto run = RunScript(Keys().At(2, 4).Put("p").Put("b").Text() + SaveKeys("kept") +
                                   Keys().At(2, 4).Put("e").Text() + LoadKeys("kept") + "idle 6\ntap e\nidle 6\n",
                               options);
    EXPECT_EQ(run.exitCode, 0);
    // The script runs out: the window closed with the enemy unsaved.
    const std::vector<std::string> expected = {"keep ",     "keep ",          "settled saved", "keep KEPT",
                                               "settled loaded", "keep KEPT", "ending KEPT unsaved"};
    EXPECT_EQ(keeper.calls, expected);
    EXPECT_TRUE(keeper.endedUnsaved);
    EXPECT_EQ(keeper.ended.levelGrid(1, 1), Enemy);  // the load put the cursor there
    EXPECT_EQ(keeper.ended.enemiesPlaced, 1);
    EXPECT_EQ(keeper.ended, editor);
}

TEST_F(UnsavedWork, EveryEndHandsTheLevelOverBeforeItsReport) {
    // q, the script's end (a closed window), the break at the save prompt,
    // a fatal error in the middle of the load's read.
    const std::vector<std::pair<std::string, std::string>> ends = {
        {"tap q\nidle 3\n", ""},
        {"", ""},
        {"tap s\nidle 1\ntype ab\n" + Ctrl("c") + "idle 30\n", "*Break*"},
    };
    for (const auto& [end, shown] : ends) {
        SCOPED_TRACE(end);
        RecordingKeeper keeper;
        RunOptions options;
        options.start.keeper = &keeper;
        const auto run = RunScript(Keys().At(5, 6).Put("e").Text() + end, options);
        ASSERT_FALSE(keeper.calls.empty());
        EXPECT_EQ(keeper.calls.back(), "ending  unsaved");
        EXPECT_EQ(keeper.ended.levelGrid(5, 6), Enemy);
        if (!shown.empty()) {
            EXPECT_NE(run.Row(4).find(shown), std::string::npos) << run.Row(4);
        }
    }
}

TEST_F(UnsavedWork, AnEndWhileTheSaveScreenWaitsKnowsTheLevelIsSaved) {
    RecordingKeeper keeper;
    RunOptions options;
    options.start.keeper = &keeper;
    // The script ends (the window closes) while "SAVED!" waits for Enter.
    const auto run = RunScript(Keys().At(5, 6).Put("e").Text() + testing::SaveUntilWait("mid"), options);
    EXPECT_EQ(run.Row(6).substr(0, 6), "SAVED!");
    ASSERT_FALSE(keeper.calls.empty());
    EXPECT_EQ(keeper.calls.back(), "ending MID saved");
    EXPECT_EQ(run.titles.back(), (std::pair<std::string, bool>{"TILEPAD - MID", false}));
}

// A host whose keyboard fails at the given ask, as a console service fails.
class FailingHost : public HeadlessHost {
public:
    // Standard output is a file: the report is written through WriteStdout.
    FailingHost(Script script, std::uint64_t failAt) : HeadlessHost(std::move(script), false), failAt_(failAt) {}
    void BeforeKeyboardAsk(Console& screen, KeyboardAsk ask) override {
        HeadlessHost::BeforeKeyboardAsk(screen, ask);
        if (Asks() == failAt_) throw ServiceError(err::IllegalFunctionCall, ErrorAddress{1, 2});
    }
    void WriteStdout(std::string_view bytes) override {
        if (beforeReport) std::exchange(beforeReport, nullptr)();
        HeadlessHost::WriteStdout(bytes);
    }
    std::function<void()> beforeReport;

private:
    std::uint64_t failAt_;
};

TEST_F(UnsavedWork, AFatalErrorHandsTheLevelOverBeforeItsReport) {
    std::string error;
    auto script = ParseScript(Keys().At(2, 3).Put("b").Text() + "idle 30\n", error);
    ASSERT_TRUE(script) << error;
    const std::uint64_t failAt = script->steps.size() + 3;
    FailingHost host(std::move(*script), failAt);
    host.captureStdout = true;
    RecordingKeeper keeper;
    StartOptions options;
    options.keeper = &keeper;
    std::vector<std::string> callsAtReport;
    host.beforeReport = [&] { callsAtReport = keeper.calls; };
    EXPECT_EQ(RunTilepad(host, options), 1);
    EXPECT_NE(host.capturedStdout.find("Illegal function call"), std::string::npos) << host.capturedStdout;
    ASSERT_FALSE(callsAtReport.empty());
    EXPECT_EQ(callsAtReport.back(), "ending  unsaved");
    EXPECT_EQ(keeper.ended.levelGrid(2, 3), BonusPresent);
}

TEST_F(UnsavedWork, ASetNamedAtStartIsOpenedAsTheLoadOpensIt) {
    ASSERT_TRUE(RunScript(Keys().At(4, 9).Ground().At(4, 8).Put("p").Text() + SaveKeys("start") + "tap q\nidle 3\n")
                    .exitCode == 0);
    RunOptions options;
    options.start.openSet = "start";
    const auto run = RunScript("idle 3\n", options);
    EXPECT_EQ(editor.levelGrid(4, 9), Ground);
    EXPECT_EQ(editor.levelGrid(4, 8), Present);
    EXPECT_EQ(editor.presentsPlaced, 1);
    EXPECT_EQ(run.titles, (Titles{{"TILEPAD - START", false}}));
    // No load screen: the editor's view from the first pass.
    EXPECT_EQ(run.Row(1).substr(14, 4), "p.x=");
}

TEST_F(UnsavedWork, ASetThatCannotBeOpenedAtStartShowsTheLoadsMessage) {
    RunOptions options;
    options.start.openSet = "missing";
    const auto waiting = RunScript("idle 10\n", options);
    EXPECT_EQ(waiting.Row(2).substr(0, 10), "LOAD LEVEL");
    EXPECT_EQ(waiting.Row(4).substr(0, 25), "Enter level name: missing");
    EXPECT_EQ(waiting.Row(6).substr(0, 14), "File not found");
    EXPECT_EQ(waiting.Row(20).substr(0, 21), "Press enter to return");
    // Enter goes on with the empty level.
    const auto after = RunScript("idle 3\ntap Enter\nidle 6\n", options);
    EXPECT_EQ(after.Row(1).substr(14, 4), "p.x=");
    EXPECT_EQ(after.titles, (Titles{{"TILEPAD", false}}));
    EXPECT_EQ(editor.levelGrid, Level().levelGrid);
}

TEST_F(UnsavedWork, ARecoveredLevelCountsAsUnsavedUntilSaved) {
    RecoveredLevel recovered;
    recovered.setName = "old";
    recovered.level.levelGrid(7, 3) = BonusPresent;
    recovered.level.levelGrid(7, 4) = Ground;
    recovered.level.levelGrid(0, 0) = Enemy;
    recovered.level.bonusesPlaced = 3;  // as it was, not recounted
    recovered.level.cursor = Cursor{7, 2};
    RecordingKeeper keeper;
    RunOptions options;
    options.start.recovered = recovered;
    options.start.keeper = &keeper;
    // Placing and removing a present leaves it unsaved all the same.
    const auto run = RunScript("idle 3\ntap p\nidle 1\ntap p\nidle 1\n" + SaveKeys("old") + "tap q\nidle 3\n", options);
    EXPECT_EQ(run.titles, (Titles{{"TILEPAD - OLD *", true}, {"TILEPAD - OLD", false}}));
    EXPECT_EQ(static_cast<const Level&>(editor), recovered.level);
    EXPECT_EQ(keeper.calls.front(), "keep OLD");
    EXPECT_EQ(keeper.calls.back(), "ending OLD saved");
    EXPECT_EQ(testing::FileBytes("OLD.PNT"), testing::NumberLine(0) + testing::NumberLine(1) + testing::NumberLine(56));
}

// A copy that cannot be kept is in the title from the start, with the
// reason; q still asks nothing.
TEST_F(UnsavedWork, TheTitleSaysWhenNoCopyCanBeKept) {
    struct Case {
        std::string what;
        std::string folder;
        std::string reason;
    };
    std::ofstream(dir_ + "/a-file") << "x";
    const std::vector<Case> cases = {
        {"XDG_STATE_HOME a regular file", dir_ + "/a-file/tilepad", "cannot make " + dir_ + "/a-file/tilepad: Not a directory"},
        {"missing and uncreatable", "/proc/tilepad-none/tilepad", "cannot make /proc/tilepad-none: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStderr();
        std::string said;
        {
            RecoveryKeeper keeper(c.folder, "tilepad");
            RunOptions options;
            options.start.keeper = &keeper;
            const auto run = RunScript(Keys().At(2, 2).Put("p").Text() + "tap q\nidle 3\n", options);
            EXPECT_EQ(run.exitCode, 0);
            const std::string notice = "no copy of unsaved work can be kept: " + c.reason;
            EXPECT_EQ(run.titles, (Titles{{"TILEPAD [" + notice + "]", false}, {"TILEPAD [" + notice + "]", true}}));
        }
        said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.rfind("tilepad: no copy of unsaved work can be kept: " + c.reason + "\n", 0), 0u) << said;
        EXPECT_NE(said.find("tilepad: the level was not saved, and no copy of it could be kept: " + c.reason), std::string::npos)
            << said;
    }
}

// `tilepad LEVEL1` with an unsaved copy of LEVEL1 newer than its files: the
// title and standard error say so until the set is saved.
TEST_F(UnsavedWork, ANewerCopyOfTheSetOpenedIsSaidAtTheStart) {
    RunScript(Keys().At(2, 2).Put("p").Text() + SaveKeys("level1") + "tap q\nidle 3\n");
    const std::string state = dir_ + "/state";
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::string before = saved ? saved : "";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    KeptLevel kept;
    kept.level.levelGrid(4, 4) = Enemy;
    kept.level.enemiesPlaced = 1;
    kept.setName = "LEVEL1";
    kept.folder = dir_;
    kept.time = std::time(nullptr) + 5;
    std::string error;
    ASSERT_TRUE(WriteRecoveryFile(state + "/tilepad", "kept-3.level", KeptLevelText(kept), false, error)) << error;
    std::string notice = "an unsaved copy of LEVEL1 from " + KeptClockText(kept.time) + " is kept: tilepad --recover 3";
    ::testing::internal::CaptureStderr();
    {
        EditorArguments arguments;
        arguments.level = "level1";
        PreparedStart start;
        ASSERT_FALSE(PrepareStart(arguments, "tilepad", start));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tilepad: " + notice + "\n");
        RunOptions options;
        options.start = start.options;
        const auto run = RunScript("idle 3\ntap e\nidle 1\n" + SaveKeys("level1") + "tap q\nidle 3\n", options);
        EXPECT_EQ(run.titles, (Titles{{"TILEPAD - LEVEL1 [" + notice + "]", false},
                                      {"TILEPAD - LEVEL1 * [" + notice + "]", true},
                                      {"TILEPAD - LEVEL1", false}}));
    }
    if (saved) setenv("XDG_STATE_HOME", before.c_str(), 1); else unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace tilepad
