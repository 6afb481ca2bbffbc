// The end of a key script: keys still in the key buffer when the script runs
// out are carried out as a designer's would be, and keys the editor no
// longer takes fail the run instead of vanishing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "editor/state.h"
#include "support/run_script.h"
#include "support/scratch_dir.h"

namespace tilepad {
namespace {

std::string Taps(const std::string& key, int n) {
    std::string script;
    for (int i = 0; i < n; ++i) script += "tap " + key + "\n";
    return script;
}

class ScriptEnd : public testing::ScratchDirectoryTest {
protected:
    ScriptEnd() : ScratchDirectoryTest("tilepad-script-end-") {}
};

// Two lines a tap, three a pass: 40 taps leave a dozen keys in the buffer
// at the script's end, which once went unread.
TEST_F(ScriptEnd, FortyTapsThenTheEndAreAllCarriedOut) {
    struct Case {
        std::string script;
        int x, y;
    };
    const Case cases[] = {
        {Taps("Right", 40), 38, 1},
        {Taps("Right", 20) + Taps("Down", 20), 21, 12},
        {Taps("Down", 10) + Taps("Right", 10), 11, 11},
        {Taps("Right", 30) + Taps("Left", 10), 21, 1},
    };
    for (const Case& c : cases) {
        const auto run = testing::RunScript(c.script);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.keysUnreadAtEnd, 0);
        EXPECT_TRUE(run.beeps.empty()) << "a key found the buffer full";
        EXPECT_EQ(editor.cursor.x, c.x) << c.script.size();
        EXPECT_EQ(editor.cursor.y, c.y) << c.script.size();
    }
}

TEST_F(ScriptEnd, TheReadmesSaveScriptSavesAndTellsOfTheQuitItNeverRead) {
    // The editor makes ground under the cursor and saves it; "SAVED!" then
    // waits for an Enter press, as the script's Enter was let go a line
    // after it typed: the q waits in the buffer for ever.
    const auto run = testing::RunScript(Taps("Right", 12) + "tap Space\ntap s\ntype LEVEL01\ntap Enter\nidle 6\ntap q\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.keysUnreadAtEnd, 1);
    for (const char* file : {"LEVEL01.DAT", "LEVEL01.PNT", "LEVEL01.ENE"}) {
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
    }
    EXPECT_EQ(editor.cursor.x, 13);

    // With the Enter that the message waits for, q quits as it should.
    const auto quits = testing::RunScript("tap s\ntype LEVEL02\ntap Enter\nidle 6\ntap Enter\ntap q\n");
    EXPECT_EQ(quits.exitCode, 0);
    EXPECT_EQ(quits.keysUnreadAtEnd, 0);
    EXPECT_TRUE(std::filesystem::exists("LEVEL02.DAT"));
}

}  // namespace
}  // namespace tilepad
