// Other programs in the level folder while the editor saves: a second
// editor loading the same set in a loop, tilepad-check checking it, a second
// editor saving the same name. Every save says "SAVED!", every load
// "LEVEL LOADED!" with one whole level, every check finds the set sound, and
// the set on disk is always wholly one of the levels saved.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "editor/state.h"
#include "support/file_bytes.h"
#include "support/level_keys.h"
#include "support/run_script.h"
#include "support/scratch_dir.h"
#include "tools/check_level_set.h"

namespace tilepad {
namespace {

using testing::FileBytes;
using testing::Keys;
using testing::RunResult;
using testing::RunScript;

std::string Padded(const std::string& text) { return text + std::string(40 - text.size(), ' '); }

// Two levels that differ in all three files.
const std::array<std::string, 2> kLevels = {
    Keys().At(2, 12).Ground().At(2, 11).Put("p").At(3, 12).Ground().At(3, 11).Put("e").Text(),
    Keys().At(5, 10).Ground().At(5, 9).Put("b").Text(),
};
constexpr std::array<const char*, 3> kSet = {"LEVEL1.DAT", "LEVEL1.PNT", "LEVEL1.ENE"};

using SetBytes = std::array<std::string, 3>;

SetBytes OnDisk() { return {FileBytes(kSet[0]), FileBytes(kSet[1]), FileBytes(kSet[2])}; }

// A saver in a process of its own: saves levels[first], levels[1 - first],
// ... times times; its exit code is the number of saves that did not say
// "SAVED!".
pid_t StartSaver(int first, int times, const std::string& name = "level1") {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int failed = 0;
        for (int i = 0; i < times; ++i) {
            const RunResult run = RunScript(kLevels[(first + i) % 2] + testing::SaveUntilWait(name));
            if (run.Row(6) != Padded("SAVED!")) {
                std::cout << "save " << i << " said [" << run.Row(6) << "]\n";
                ++failed;
            }
            // A moment between saves, as a designer's editor has them, so the
            // loads get through now and then.
            ::usleep(1000 + 500 * (i % 3));
        }
        std::fflush(stdout);
        ::_exit(failed > 100 ? 100 : failed);
    }
    return pid;
}

bool Running(pid_t pid, int& code) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0) return true;
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

class ConcurrentSaves : public testing::ScratchDirectoryTest {
protected:
    ConcurrentSaves() : ScratchDirectoryTest("tilepad-concurrent-") {}
    void SetUp() override {
        ScratchDirectoryTest::SetUp();
        for (std::size_t i = 0; i < 2; ++i) {
            RunScript(kLevels[i] + testing::SaveKeys("level1"));
            files_[i] = OnDisk();
            RunScript(testing::LoadKeys("level1"));
            loaded_[i] = editor;
        }
        ASSERT_NE(files_[0][0], files_[1][0]);
        ASSERT_NE(files_[0][1], files_[1][1]);
        ASSERT_NE(files_[0][2], files_[1][2]);
    }

    bool IsOneLevel(const SetBytes& bytes) const { return bytes == files_[0] || bytes == files_[1]; }
    bool LoadedOneLevel() const {
        for (const EditorState& level : loaded_) {
            if (editor.levelGrid == level.levelGrid && editor.presentsPlaced == level.presentsPlaced &&
                editor.bonusesPlaced == level.bonusesPlaced && editor.enemiesPlaced == level.enemiesPlaced) {
                return true;
            }
        }
        return false;
    }

    // Loads and checks the set again and again while the savers run.
    void LoadAndCheckUntilDone(const std::vector<pid_t>& savers,
                               const std::set<std::string>& entries = {kSet.begin(), kSet.end()}) {
        std::vector<int> codes(savers.size(), -1);
        int loads = 0, checks = 0;
        for (bool running = true; running;) {
            running = false;
            for (std::size_t s = 0; s < savers.size(); ++s) {
                if (codes[s] < 0 && !Running(savers[s], codes[s])) continue;
                if (codes[s] < 0) running = true;
            }
            const RunResult run = RunScript(testing::LoadUntilWait("level1"));
            ++loads;
            EXPECT_EQ(run.Row(6), Padded("LEVEL LOADED!")) << "load " << loads;
            EXPECT_TRUE(LoadedOneLevel()) << "load " << loads << " saw a mixed level";
            const SetReport report = CheckLevelSet("LEVEL1");
            ++checks;
            EXPECT_TRUE(report.Loaded()) << FindingText(*report.failure);
            EXPECT_TRUE(report.findings.empty()) << "check " << checks << ": " << FindingText(report.findings.front());
        }
        for (std::size_t s = 0; s < savers.size(); ++s) EXPECT_EQ(codes[s], 0) << "saver " << s << " had failures";
        std::cout << loads << " loads and " << checks << " checks beside the saves\n";
        EXPECT_GT(loads, 10) << "the loads hardly met the saves";
        EXPECT_TRUE(IsOneLevel(OnDisk()));
        EXPECT_EQ(testing::DirectoryEntries(), entries) << "a journal or temporary left";
    }

    std::array<SetBytes, 2> files_;
    std::array<EditorState, 2> loaded_;
};

TEST_F(ConcurrentSaves, AnEditorSavingBesideALoaderAndACheckerInALoop) {
    LoadAndCheckUntilDone({StartSaver(1, 150)});
}

TEST_F(ConcurrentSaves, AnotherEditorSavingAnotherLevelInTheSameFolder) {
    LoadAndCheckUntilDone({StartSaver(1, 100), StartSaver(0, 100, "level2")},
                          {"LEVEL1.DAT", "LEVEL1.PNT", "LEVEL1.ENE", "LEVEL2.DAT", "LEVEL2.PNT", "LEVEL2.ENE"});
}

TEST_F(ConcurrentSaves, TwoEditorsSavingTheSameNameAreServedOneAfterTheOther) {
    LoadAndCheckUntilDone({StartSaver(0, 80), StartSaver(1, 80)});
}

}  // namespace
}  // namespace tilepad
