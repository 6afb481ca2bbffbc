// Unsaved work kept in the user's state folder: the text of a kept level,
// the files, their modes and their number, and the keeper's writes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/command_line.h"
#include "platform/shared/kept_level.h"
#include "platform/shared/recovery_store.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"

namespace tilepad {
namespace {

namespace fs = std::filesystem;

// Checks that unsaved levels survive as text files in a per-user folder, from the text form up to
// the automatic writer. A level is turned to text and parsed back, then written, pruned and listed
// as files, then handed to a RecoveryKeeper that writes on its own. The command line and the
// choice of folder are checked separately. The file tests share a scratch directory, and the state
// folder inside it does not exist until a write makes it or a test puts something else in its
// place. In the keeper test the last block needs the file the second one leaves, so their order
// matters.
class RecoveryStore : public testing::ScratchDirectoryTest {
protected:
    RecoveryStore() : ScratchDirectoryTest("tilepad-recovery-") {}
    std::string Folder() const { return dir_ + "/state/tilepad"; }
};

// The values sit on edges the text form has to carry: a negative count, the largest 16-bit count,
// and the cursor in column 38, where 39 is refused. The name and the folder hold a space, a
// percent sign and a line feed, which must come back unchanged. DamagedTextIsRefused searches the
// text for pieces of these values, so a change here needs one there.
KeptLevel SampleLevel() {
    KeptLevel kept;
    kept.level.levelGrid(1, 12) = Ground;
    kept.level.levelGrid(38, 1) = Enemy;
    kept.level.levelGrid(5, 0) = Present;  // row 0 as a load leaves it
    kept.level.presentsPlaced = -3;
    kept.level.bonusesPlaced = 32767;
    kept.level.enemiesPlaced = 1;
    kept.level.cursor = Cursor{38, 12};
    kept.setName = "LEVELS\\MY 100%";
    kept.folder = "/home/a b/levels\nnew";
    kept.time = 1798117592;
    return kept;
}

TEST_F(RecoveryStore, AKeptLevelReadsBackAsItWas) {
    const KeptLevel kept = SampleLevel();
    std::string error;
    const auto back = ParseKeptLevel(KeptLevelText(kept), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->level, kept.level);
    EXPECT_EQ(back->setName, kept.setName);
    EXPECT_EQ(back->folder, kept.folder);
    EXPECT_EQ(back->time, kept.time);
    // 1798117592 seconds are 20811 whole days and 47192 seconds, and 47192 is 13 hours, 6 minutes
    // and 32 seconds.
    EXPECT_EQ(KeptTimeText(kept.time), "2026-12-24 13:06:32 UTC");
    // The summary follows the grid and not the stored counters, which say -3 and 32767. The
    // present at (5, 0) is not counted, as it lies in row 0.
    EXPECT_EQ(KeptContentText(kept.level), "1 ground, 0 presents, 0 bonus presents, 1 enemy");
}

TEST_F(RecoveryStore, DamagedTextIsRefused) {
    const std::string good = KeptLevelText(SampleLevel());
    // Changes the first match in a fresh copy of the good text. If the piece is not there, find
    // gives npos and replace throws, so a case that no longer fits the format fails the test
    // instead of passing unaltered text.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Each entry breaks one rule: column 39 is one past the last, -32769 is one below the 16-bit
    // range, and "MY%2" leaves an escape with a single digit.
    const std::vector<std::string> damaged = {
        "",
        good.substr(0, good.size() - 4),  // cut off
        replaced("tilepad-kept-level 1", "tilepad-kept-level 2"),
        replaced("cursor 38 12", "cursor 39 12"),
        replaced("counts -3", "counts -32769"),
        replaced("row 0 0 0 0 0 4", "row 0 0 0 0 0 3"),  // no cell kind
        replaced("row 0 0 0 0 0 4", "row 0 0 0 0 0"),    // a cell short
        replaced("MY%20100%25", "MY%2"),
    };
    for (const std::string& text : damaged) {
        std::string error;
        EXPECT_FALSE(ParseKeptLevel(text, error)) << text;
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(RecoveryStore, CopiesArePrivateWholeAndTheNewest20) {
    for (int n = 0; n < 25; ++n) {
        KeptLevel kept = SampleLevel();
        // Times and file names rise together, so the newest 20 are the same copies by either
        // order.
        kept.time += n;
        kept.level.enemiesPlaced = static_cast<std::int16_t>(n);
        std::string error;
        ASSERT_TRUE(WriteRecoveryFile(Folder(), "kept-" + std::to_string(100 + n) + ".level", KeptLevelText(kept),
                                      false, error))
            << error;
        PruneRecoveryCopies(Folder());
    }
    struct stat st {};
    ASSERT_EQ(stat(Folder().c_str(), &st), 0);
    // The folder and its parent were both made by the first write, and both must be closed to
    // other users.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((dir_ + "/state").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(Folder())) {
        ++files;
        // A leftover temporary would end in .tmp and fail here, and it would also raise the count.
        EXPECT_EQ(entry.path().extension(), ".level") << entry.path();  // no temporary left
        ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(files, 20);
    // A temporary of a writer killed long ago goes with the next prune; a
    // fresh one may be a live writer's.
    const std::string stale = Folder() + "/.kept-1.level.1-1.tmp", fresh = Folder() + "/.kept-2.level.2-1.tmp";
    // The stream is a temporary object, closed at the end of the statement, so no later write can
    // move the file time set below.
    std::ofstream(stale) << "";
    std::ofstream(fresh) << "";
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    PruneRecoveryCopies(Folder());
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
    fs::remove(fresh);
    const auto copies = ListRecoveryCopies(Folder());
    ASSERT_EQ(copies.size(), 20u);
    // Counts 0 to 24 were written and 20 kept, which leaves 24 down to 5.
    EXPECT_EQ(copies.front().kept.level.enemiesPlaced, 24);  // newest first
    EXPECT_EQ(copies.back().kept.level.enemiesPlaced, 5);
}

TEST_F(RecoveryStore, LinksAndOtherFilesAreNotFollowedOrTaken) {
    fs::create_directories(dir_ + "/state");
    fs::create_directories(dir_ + "/elsewhere");
    // The link stands exactly where the state folder belongs. Writing through it would put the
    // copy in the other directory, so the write must fail and leave that directory empty.
    fs::create_directory_symlink(dir_ + "/elsewhere", Folder());
    std::string error;
    EXPECT_FALSE(WriteRecoveryFile(Folder(), "kept-1.level", KeptLevelText(SampleLevel()), false, error));
    EXPECT_TRUE(fs::is_empty(dir_ + "/elsewhere"));
    // This removes the link itself and not its target, so the next write can make a real folder.
    fs::remove(Folder());
    ASSERT_TRUE(WriteRecoveryFile(Folder(), "kept-1.level", KeptLevelText(SampleLevel()), false, error)) << error;
    // A link named as a copy and a file that is no kept level are not listed.
    fs::create_symlink(Folder() + "/kept-1.level", Folder() + "/kept-2.level");
    std::ofstream(Folder() + "/kept-3.level") << "LEVEL1.DAT\n";
    EXPECT_EQ(ListRecoveryCopies(Folder()).size(), 1u);
}

TEST_F(RecoveryStore, TheKeeperWritesOffTheEditorsThreadAndAtTheEnd) {
    const KeptLevel kept = SampleLevel();
    {
        RecoveryKeeper keeper(Folder(), "tilepad");
        keeper.Keep(kept.level, "A");
        // The writer takes it within about a second.
        for (int i = 0; i < 300 && !fs::exists(keeper.Path()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The wait ends after 300 rounds of 10 ms, about three seconds, which leaves room for a
        // slow machine. The copy is read as soon as its name exists, so it must already be
        // complete by then.
        ASSERT_TRUE(fs::exists(keeper.Path()));
        const auto copies = ListRecoveryCopies(Folder());
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0].kept.level, kept.level);
        EXPECT_EQ(copies[0].kept.setName, "A");
        // No folder was passed with the level; the keeper supplies the scratch directory itself.
        EXPECT_EQ(copies[0].kept.folder, dir_);
        // Saved: the copy goes.
        keeper.Settled(false);
        // With false as the last argument, the end must not bring the copy back.
        keeper.Ending(kept.level, "A", false);
        EXPECT_FALSE(fs::exists(keeper.Path()));
    }
    {
        // The end writes what the writer had no time for.
        RecoveryKeeper keeper(Folder(), "tilepad");
        Level changed = kept.level;
        keeper.Keep(changed, "B");
        changed.levelGrid(2, 2) = Present;
        keeper.Keep(changed, "B");
        // There is no wait before this call, and the listing follows while the keeper still
        // exists. Ending must therefore have the newest level on disk when it returns, with the
        // cell set after the first Keep included.
        keeper.Ending(changed, "B", true);
        const auto copies = ListRecoveryCopies(Folder());
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0].kept.level, changed);
    }
    {
        // Loaded over: the copy of the work the load replaced stays, the
        // next change starts another.
        const std::string first = ListRecoveryCopies(Folder()).at(0).path;
        RecoveryKeeper keeper(Folder(), "tilepad", first);
        // The keeper started out owning the first copy. After true it must let go of that file
        // without deleting it, or the next Keep would overwrite the replaced work.
        keeper.Settled(true);
        keeper.Keep(kept.level, "C");
        keeper.Ending(kept.level, "C", true);
        EXPECT_NE(keeper.Path(), first);
        EXPECT_EQ(ListRecoveryCopies(Folder()).size(), 2u);
    }
}

TEST_F(RecoveryStore, AStateFolderThatCannotBeMadeIsSaidAndTheEditorGoesOn) {
    // A plain file in the parent's place makes creating the folder fail whatever rights the user
    // has.
    std::ofstream(dir_ + "/state") << "a file where the folder would be";
    ::testing::internal::CaptureStderr();
    {
        RecoveryKeeper keeper(Folder(), "tilepad");
        keeper.Keep(SampleLevel().level, "X");
        keeper.Ending(SampleLevel().level, "X", true);
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("tilepad: the level was not saved, and no copy of it could be kept: cannot make "),
              std::string::npos)
        << said;
    // Listing a folder that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(ListRecoveryCopies(Folder()).empty());
}

TEST(CommandLine, ArgumentsAndTheirErrors) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string level;
        bool recover = false, list = false;
        int number = 1;
    };
    // After "--" a leading dash no longer marks an option. A bare --recover means number 1, and
    // numbers start there, so 0 is an error.
    const std::vector<Case> cases = {
        {{}, true, ""},
        {{"LEVEL1"}, true, "LEVEL1"},
        {{"levels\\one"}, true, "levels\\one"},
        {{"--", "-odd"}, true, "-odd"},
        {{"--recover"}, true, "", true},
        {{"--recover", "list"}, true, "", true, true},
        {{"--recover", "3"}, true, "", true, false, 3},
        {{"--recover=2"}, true, "", true, false, 2},
        {{"--terminal", "LEVEL1"}, true, "LEVEL1"},
        {{"--recover", "0"}, false, ""},
        {{"--recover=x"}, false, ""},
        {{"--recover", "LEVEL1"}, false, ""},  // LEVEL and --recover
        {{"A", "B"}, false, ""},
        {{"--frobnicate"}, false, ""},
        {{"-x"}, false, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"tilepad"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of words, so words must not change after this. No
        // null pointer ends the array, and the parser has to go by the count.
        for (std::string& w : words) argv.push_back(w.data());
        EditorArguments arguments;
        std::string error;
        const bool ok = ParseEditorArguments(static_cast<int>(argv.size()), argv.data(), arguments, error);
        SCOPED_TRACE(words.size() > 1 ? words[1] : "(none)");
        EXPECT_EQ(ok, c.ok) << error;
        // After an error only the message is checked; the fields may hold anything.
        if (!ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(arguments.level, c.level);
        EXPECT_EQ(arguments.recover, c.recover);
        EXPECT_EQ(arguments.recoverList, c.list);
        EXPECT_EQ(arguments.recoverNumber, c.number);
    }
}

TEST_F(RecoveryStore, TheStateFolderFollowsTheXdgRules) {
    // The values are copied into strings before the first setenv, because that call may invalidate
    // what getenv returned.
    const char* savedState = std::getenv("XDG_STATE_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string state = savedState ? savedState : "", home = savedHome ? savedHome : "";
    std::string error;
    setenv("XDG_STATE_HOME", "/x/state", 1);
    EXPECT_EQ(RecoveryFolder(error), "/x/state/tilepad");
    // A relative path is ignored and HOME is used instead, whose trailing slash must not be
    // doubled.
    setenv("XDG_STATE_HOME", "relative", 1);
    setenv("HOME", "/home/d/", 1);
    EXPECT_EQ(RecoveryFolder(error), "/home/d/.local/state/tilepad");
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(RecoveryFolder(error), "/home/d/.local/state/tilepad");
    // If the variable was unset at the start, the unsetenv above has already restored that. The
    // checks use EXPECT so that a failure still reaches these lines.
    if (savedState) setenv("XDG_STATE_HOME", state.c_str(), 1);
    if (savedHome) setenv("HOME", home.c_str(), 1);
}

}  // namespace
}  // namespace tilepad
