// File service failures with real causes, through the real editor's save and
// load screens: a full file system, a read-only mount, a directory refused
// to an unprivileged user, a directory where a file should be, a missing
// directory. Each shows its message and leaves the editor running with its
// level, and the disk as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "editor/state.h"
#include "support/child_process.h"
#include "support/row_colours.h"
#include "support/run_script.h"

namespace tilepad {
namespace {

using testing::RowColours;

namespace fs = std::filesystem;
using testing::RunResult;
using testing::RunScript;

using testing::BecomeNobody;
using testing::InChild;
using testing::kNoMount;
using testing::kNoUser;
using testing::PrivateMounts;

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry below dir with its bytes.
std::map<std::string, std::string> Disk(const fs::path& dir = ".") {
    std::map<std::string, std::string> disk;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
        disk[name] = entry.is_directory() ? "<directory>" : Bytes(entry.path());
    }
    return disk;
}

std::string Taps(const char* key, int times) {
    std::string keys;
    for (int i = 0; i < times; ++i) keys += std::string("tap ") + key + "\nidle 1\n";
    return keys;
}

const std::string kSpace = "idle 3\npress Space\nidle 3\nrelease Space\nidle 3\n";

// A level to keep: ground in row 12 of columns 2 and 3, a present on the
// first, an enemy on the second, a bonus present floating at (5, 4), and the
// cursor left at (6, 4).
const std::string kBuild = Taps("Right", 1) + Taps("Down", 11) + kSpace + Taps("Up", 1) + Taps("p", 1) +
                           Taps("Down", 1) + Taps("Right", 1) + kSpace + Taps("Up", 1) + Taps("e", 1) +
                           Taps("Right", 2) + Taps("Up", 7) + Taps("b", 1) + Taps("Right", 1);

std::string Typed(const std::string& name) { return name.empty() ? "" : "type " + name + "\n"; }
std::string Save(const std::string& name) { return "tap s\nidle 1\n" + Typed(name) + "tap Enter\nidle 3\n"; }
std::string Load(const std::string& name) {
    return "tap l\nidle 1\ntype y\ntap Enter\n" + Typed(name) + "tap Enter\nidle 3\n";
}
const std::string kEndWait = "press Enter\nrelease Enter\nidle 6\n";

std::string Padded(const std::string& text) { return text + std::string(40 - text.size(), ' '); }

struct Kept {
    EditorState state;
    bool operator==(const EditorState& now) const {
        return now.levelGrid == state.levelGrid && now.cursor.x == state.cursor.x && now.cursor.y == state.cursor.y &&
               now.presentsPlaced == state.presentsPlaced && now.bonusesPlaced == state.bonusesPlaced &&
               now.enemiesPlaced == state.enemiesPlaced;
    }
};

// A save or load that fails with message (after the kept level and the
// keys of edits): shown in light red on row 6 until Enter, then the editor
// again with the level it had, and the disk as it was.
void ExpectFailure(const std::string& command, const std::string& message, const std::string& edits = "") {
    SCOPED_TRACE(command);
    RunScript(kBuild + edits);
    const Kept before = {editor};
    const auto disk = Disk();
    const RunResult shown = RunScript(kBuild + edits + command);
    EXPECT_EQ(shown.Row(6), Padded(message));
    EXPECT_EQ(shown.Row(20), Padded("Press enter to return"));
    EXPECT_EQ(RowColours(*shown.finalConsole, 6), std::set<int>{12});
    EXPECT_EQ(Disk(), disk);

    const RunResult back = RunScript(kBuild + edits + command + kEndWait);
    EXPECT_EQ(back.exitCode, 0);
    EXPECT_EQ(back.stdoutText, "") << "no fatal report";
    EXPECT_EQ(editor.running, 1);
    EXPECT_TRUE(before == editor) << "the level, the cursor or the counts changed";
    EXPECT_EQ(back.Row(1).substr(14, 9), "p.x= 48  ") << "the editor's panel";
    EXPECT_EQ(Disk(), disk);
}

// Saving the kept level under name works and loads back the same.
void ExpectSaveAndLoad(const std::string& name) {
    SCOPED_TRACE("save and load " + name);
    const RunResult saved = RunScript(kBuild + Save(name));
    EXPECT_EQ(saved.Row(6), Padded("SAVED!"));
    const Kept before = {editor};
    const RunResult loaded = RunScript(Load(name) + kEndWait);
    EXPECT_EQ(loaded.stdoutText, "");
    EXPECT_EQ(editor.levelGrid(2, 11), Present);
    EXPECT_EQ(editor.levelGrid(3, 11), Enemy);
    EXPECT_EQ(editor.presentsPlaced, before.state.presentsPlaced);
}

class FileFaults : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::current_path();
        char pattern[] = "/tmp/tilepad-faults-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(home_);
        fs::remove_all(dir_);
    }
    void ExpectChildPassed(int code) {
        if (code == kNoMount) GTEST_SKIP() << "mounting is not allowed here (needs CAP_SYS_ADMIN for a mount namespace)";
        if (code == kNoUser) GTEST_SKIP() << "cannot become the unprivileged user nobody here";
        EXPECT_EQ(code, 0) << "the checks in the child failed (see above)";
    }
    fs::path home_, dir_;
};

TEST_F(FileFaults, ADirectoryWhereTheGroundFileShouldBe) {
    ExpectSaveAndLoad("level1");
    fs::remove("LEVEL1.DAT");
    fs::create_directory("LEVEL1.DAT");
    ExpectFailure(Save("level1"), "Path/File access error");
    ExpectFailure(Load("level1"), "Path/File access error");
}

TEST_F(FileFaults, AMissingDirectory) {
    ExpectFailure(Save("NODIR\\LEVEL1"), "Path not found");
    ExpectFailure(Load("NODIR\\LEVEL1"), "Path not found");
    // Once it is there, the same name works.
    fs::create_directory("NODIR");
    ExpectSaveAndLoad("NODIR\\LEVEL1");
    EXPECT_TRUE(fs::is_regular_file("NODIR/LEVEL1.ENE"));
}

// A file system with room for one set and a page more: the next save runs
// out of room part-way through its temporaries.
TEST_F(FileFaults, AFullFileSystem) {
    fs::create_directory("small");
    const int code = InChild(
        [] { return PrivateMounts() && ::mount("tmpfs", "small", "tmpfs", 0, "size=16k") == 0 && ::chdir("small") == 0; },
        kNoMount, [] {
            ExpectSaveAndLoad("level1");
            // A different level, so every file of the set would change.
            ExpectFailure(Save("level1"), "Disk full", Taps("Down", 1) + Taps("p", 1) + Taps("Up", 1));
            // The kept set still loads.
            const RunResult loaded = RunScript(Load("level1") + kEndWait);
            EXPECT_EQ(loaded.stdoutText, "");
            EXPECT_EQ(editor.levelGrid(3, 11), Enemy);
        });
    ExpectChildPassed(code);
}

TEST_F(FileFaults, AReadOnlyMount) {
    fs::create_directory("ro");
    const int code = InChild(
        [] { return PrivateMounts() && ::mount("tmpfs", "ro", "tmpfs", 0, "size=64k") == 0 && ::chdir("ro") == 0; },
        kNoMount, [] {
            ExpectSaveAndLoad("level1");
            if (::mount(nullptr, ".", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
                ADD_FAILURE() << "cannot make the mount read-only";
                return;
            }
            ExpectFailure(Save("level1"), "Permission denied");
            ExpectFailure(Save("level2"), "Permission denied");
            const RunResult loaded = RunScript(Load("level1") + kEndWait);
            EXPECT_EQ(loaded.Row(1).substr(14, 7), "p.x= 8 ");
            EXPECT_EQ(editor.levelGrid(2, 11), Present);
        });
    ExpectChildPassed(code);
}

// Permission bits refuse nothing to root: the editor runs as nobody in a
// directory that is root's.
TEST_F(FileFaults, ADirectoryAndAFileRefusedToTheUser) {
    ExpectSaveAndLoad("level1");
    ExpectSaveAndLoad("secret");
    ASSERT_EQ(::chmod(".", 0755), 0);
    ASSERT_EQ(::chmod("SECRET.PNT", 0600), 0);
    const int code = InChild(BecomeNobody, kNoUser, [] {
        ExpectFailure(Save("level1"), "Path/File access error");
        ExpectFailure(Load("secret"), "Path/File access error");
        const RunResult loaded = RunScript(Load("level1") + kEndWait);
        EXPECT_EQ(loaded.stdoutText, "");
        EXPECT_EQ(editor.levelGrid(3, 11), Enemy);
    });
    ExpectChildPassed(code);
}

// The Enter that ends the name is often still down when the screen's wait
// begins. It ends the wait after "SAVED!", but a failure stays on the
// screen until Enter is pressed again.
TEST_F(FileFaults, AFailureWaitsForAnEnterPressedAfterIt) {
    const std::string held = "tap s\nidle 1\ntype A*B\npress Enter\nidle 10\n";
    RunResult run = RunScript(held);
    EXPECT_EQ(run.Row(6), Padded("Bad file name"));
    run = RunScript(held + "release Enter\nidle 10\ntap x\nidle 10\n");
    EXPECT_EQ(run.Row(6), Padded("Bad file name"));
    run = RunScript(held + "release Enter\nidle 10\n" + kEndWait);
    EXPECT_EQ(run.Row(1).substr(14, 7), "p.x= 8 ");

    run = RunScript("tap s\nidle 1\ntype LEVEL1\npress Enter\nidle 10\n");
    EXPECT_EQ(run.Row(1).substr(14, 7), "p.x= 8 ") << "the held Enter ends the wait after \"SAVED!\"";
    EXPECT_TRUE(fs::exists("LEVEL1.DAT"));
}

}  // namespace
}  // namespace tilepad
