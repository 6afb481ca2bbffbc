// The editing loop through the real main loop and the scripted keyboard.
#include <gtest/gtest.h>

#include "editor/state.h"
#include "support/run_script.h"

namespace tilepad {
namespace {

using testing::RunScript;

TEST(Editing, StartsWithEmptyLevelAndPanel) {
    auto run = RunScript("idle 3\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(editor.cursor.x, 1);
    EXPECT_EQ(editor.cursor.y, 1);
    EXPECT_EQ(run.Row(1).substr(14, 10), "p.x= 8    ");
    EXPECT_EQ(run.Row(2).substr(14, 10), "p.y= 16   ");
    EXPECT_EQ(run.Row(3).substr(14, 15), "presetsLeft: 8 ");
    EXPECT_EQ(run.Row(4).substr(14, 15), "  bonusLeft: 8 ");
    EXPECT_EQ(run.Row(5).substr(14, 15), "enemiesLeft: 8 ");
    // The marker: 6 x 6 light green pixels at (8, 16).
    int green = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) green += run.finalConsole->Pixel(x, y) == 10;
    EXPECT_EQ(green, 36);
    EXPECT_EQ(run.finalConsole->Pixel(8, 16), 10);
    EXPECT_EQ(run.finalConsole->Pixel(13, 21), 10);
}

}  // namespace
}  // namespace tilepad
