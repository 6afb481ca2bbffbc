// A level name with code page 437 characters beyond ASCII, as the editor,
// tilepad-check and tilepad-render find its set on a host whose file names
// are UTF-8: saved under the UTF-8 names, and a set stored under the code
// page bytes (as before) still found.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "level/level.h"
#include "level/level_file_set.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"
#include "tools/set_arguments.h"

namespace tilepad {
namespace {

namespace fs = std::filesystem;
using testing::DirectoryEntries;

const std::string kCafe = "CAF\x90" "1";            // as typed: É is 0x90
const std::string kCafeHost = "CAF\xC3\x89" "1";    // as the host names it

Level SomeLevel() {
    Level level;
    level.levelGrid(3, 10) = Ground;
    level.levelGrid(3, 9) = Present;
    level.presentsPlaced = 1;
    return level;
}

class HostNames : public testing::ScratchDirectoryTest {
protected:
    HostNames() : ScratchDirectoryTest("tilepad-names-") {}
};

TEST_F(HostNames, ASetSavedUnderANameBeyondAsciiBearsUtf8NamesAndReadsBack) {
    WriteLevelFileSet(SomeLevel(), "caf\x90" "1");
    EXPECT_EQ(DirectoryEntries(), (std::set<std::string>{kCafeHost + ".DAT", kCafeHost + ".PNT", kCafeHost + ".ENE"}));
    Level read;
    ReadLevelFileSet(read, kCafe);
    EXPECT_EQ(read.levelGrid, SomeLevel().levelGrid);
}

TEST_F(HostNames, TheToolsFindTheSetByItsHostNameAndByTheOldBytes) {
    WriteLevelFileSet(SomeLevel(), kCafe);
    // Stored under the code page bytes before host names were UTF-8.
    fs::create_directory("old");
    for (const char* e : {".DAT", ".PNT", ".ENE"}) fs::copy_file(kCafeHost + e, "old/" + kCafe + e);
    const struct {
        std::vector<std::string> args;
        std::string folder;
        std::string shown;
    } cases[] = {
        {{"."}, ".", kCafeHost},
        {{kCafeHost + ".DAT"}, ".", kCafeHost},
        {{kCafeHost}, ".", kCafeHost},
        {{"old"}, "old", "old/" + kCafe},
        {{"old/" + kCafe + ".PNT"}, "old", "old/" + kCafe},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const SetArguments sets = SetsOfArguments(c.args, false);
        ASSERT_EQ(sets.sets.size(), 1u);
        EXPECT_EQ(sets.sets[0].name, kCafe) << "the level name, in code page 437";
        EXPECT_EQ(sets.sets[0].folder, c.folder);
        EXPECT_EQ(sets.sets[0].shown, c.shown);
        const InSetFolder in(sets.sets[0]);
        ASSERT_TRUE(in.Ok());
        Level read;
        ReadLevelFileSet(read, sets.sets[0].name);
        EXPECT_EQ(read.levelGrid, SomeLevel().levelGrid);
    }
    EXPECT_EQ(SetFilesOnDisk(SetsOfArguments({"."}, false).sets[0])[0], kCafeHost + ".DAT");
}

}  // namespace
}  // namespace tilepad
