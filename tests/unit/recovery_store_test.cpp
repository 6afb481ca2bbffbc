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
#include <map>
#include <functional>
#include <ctime>
#include <sys/file.h>
#include <fcntl.h>

#include "platform/command_line.h"
#include "platform/shared/kept_level.h"
#include "platform/shared/recovery_store.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"

namespace tilepad {
namespace {

namespace fs = std::filesystem;

// Exercises the store of unsaved levels on a real scratch folder: text to file and back, modes,
// numbering, pruning, and how a running editor's copy is told from one left behind. KeptLevelText
// and ParseKeptLevel handle the text, free functions write, list, take and prune the files, and
// RecoveryKeeper drives this for one run: Keep hands work to a writer thread, Settled reports a
// save or load, Ending closes the run. Folder() lies two levels below dir_ and does not exist at
// first, so making it is part of what is tested. Command-line and state-folder rules come near the
// end.
class RecoveryStore : public testing::ScratchDirectoryTest {
protected:
    RecoveryStore() : ScratchDirectoryTest("tilepad-recovery-") {}
    std::string Folder() const { return dir_ + "/state/tilepad"; }
};

KeptLevel SampleLevel() {
    KeptLevel kept;
    kept.level.levelGrid(1, 12) = Ground;
    kept.level.levelGrid(38, 1) = Enemy;
    kept.level.levelGrid(5, 0) = Present;  // row 0 as a load leaves it
    // The counts are chosen apart from the grid: a negative one and the largest 16-bit value have
    // to survive the text form.
    kept.level.presentsPlaced = -3;
    kept.level.bonusesPlaced = 32767;
    kept.level.enemiesPlaced = 1;
    // Column 38 is the last one taken; 39 is refused in DamagedTextIsRefused.
    kept.level.cursor = Cursor{38, 12};
    // Blanks, a percent sign and a line feed would break a text of words and lines, so names are
    // written with escapes: MY 100% becomes MY%20100%25.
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
    // Local time, with the zone.
    const char* savedZone = std::getenv("TZ");
    // Copied, because the setenv calls below may invalidate the pointer getenv returned.
    const std::string zone = savedZone ? savedZone : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(KeptTimeText(kept.time), "2026-12-24 13:06:32 UTC");
    // POSIX zone signs count westward, so CET-1 is one hour ahead of UTC and 13:06 becomes 14:06.
    setenv("TZ", "CET-1", 1);
    tzset();
    EXPECT_EQ(KeptTimeText(kept.time), "2026-12-24 14:06:32 CET");
    EXPECT_EQ(KeptClockText(kept.time), "14:06");
    // Put back for the tests that run later in this process.
    if (savedZone) setenv("TZ", zone.c_str(), 1); else unsetenv("TZ");
    tzset();
    // Counted from the grid and not from the placed counters of -3, 32767 and 1; the Present in
    // row 0 does not count.
    EXPECT_EQ(KeptContentText(kept.level), "1 ground, 0 presents, 0 bonus presents, 1 enemy");
}

TEST_F(RecoveryStore, DamagedTextIsRefused) {
    const std::string good = KeptLevelText(SampleLevel());
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        // A from that does not occur makes find return npos and replace throw, so a changed text
        // form fails here instead of testing an undamaged text.
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Each entry but the empty one spoils a single spot of a valid text, so a wrong acceptance
    // points at one rule. The 4 in row 0 is SampleLevel's Present; MY%2 leaves an escape one digit
    // short.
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
        // Different times give an order, and different counts keep the copies from being twins,
        // which pruning would drop.
        kept.time += n;
        kept.level.enemiesPlaced = static_cast<std::int16_t>(n);
        std::string error;
        ASSERT_TRUE(WriteRecoveryFile(Folder(), "kept-" + std::to_string(100 + n) + ".level", KeptLevelText(kept),
                                      false, error))
            << error;
        PruneRecoveryCopies(Folder());
    }
    struct stat st {};
    // WriteRecoveryFile made both levels of the path, and neither may be open to other users.
    ASSERT_EQ(stat(Folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((dir_ + "/state").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(Folder())) {
        ++files;
        EXPECT_EQ(entry.path().extension(), ".level") << entry.path();  // no temporary left
        ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(files, 20);
    // A temporary of a writer killed long ago goes with the next prune; a
    // fresh one may be a live writer's.
    const std::string stale = Folder() + "/.kept-1.level.1-1.tmp", fresh = Folder() + "/.kept-2.level.2-1.tmp";
    std::ofstream(stale) << "";
    std::ofstream(fresh) << "";
    // Five minutes is old enough to count as left behind; the file made just now stays.
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    PruneRecoveryCopies(Folder());
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
    fs::remove(fresh);
    const auto copies = ListRecoveryCopies(Folder());
    ASSERT_EQ(copies.size(), 20u);
    EXPECT_EQ(copies.front().kept.level.enemiesPlaced, 24);  // newest first
    EXPECT_EQ(copies.back().kept.level.enemiesPlaced, 5);
}

TEST_F(RecoveryStore, LinksAndOtherFilesAreNotFollowedOrTaken) {
    fs::create_directories(dir_ + "/state");
    fs::create_directories(dir_ + "/elsewhere");
    // The last folder of the path is a link here; the write has to fail without putting anything
    // behind it.
    fs::create_directory_symlink(dir_ + "/elsewhere", Folder());
    std::string error;
    EXPECT_FALSE(WriteRecoveryFile(Folder(), "kept-1.level", KeptLevelText(SampleLevel()), false, error));
    EXPECT_TRUE(fs::is_empty(dir_ + "/elsewhere"));
    fs::remove(Folder());
    ASSERT_TRUE(WriteRecoveryFile(Folder(), "kept-1.level", KeptLevelText(SampleLevel()), false, error)) << error;
    // A link named as a copy, a FIFO and a file that is no kept level are
    // listed as such, never taken and never pruned.
    fs::create_symlink(Folder() + "/kept-1.level", Folder() + "/kept-2.level");
    std::ofstream(Folder() + "/kept-3.level") << "LEVEL1.DAT\n";
    // A FIFO without a writer blocks an ordinary open for reading, so a plain open while listing,
    // pruning or taking would hang the test.
    ASSERT_EQ(mkfifo((Folder() + "/kept-4.level").c_str(), 0600), 0);
    PruneRecoveryCopies(Folder());
    const auto copies = ListRecoveryCopies(Folder());
    ASSERT_EQ(copies.size(), 4u);
    EXPECT_TRUE(copies[0].readable);
    EXPECT_EQ(copies[0].id, 1);
    std::map<int, std::string> problems;
    for (std::size_t n = 1; n < copies.size(); ++n) {
        EXPECT_FALSE(copies[n].readable);
        problems[copies[n].id] = copies[n].problem;
    }
    EXPECT_EQ(problems[2], "a link, not a copy");
    EXPECT_EQ(problems[3], "not a kept level");
    EXPECT_EQ(problems[4], "not a regular file");
    for (const char* name : {"kept-2.level", "kept-3.level", "kept-4.level"}) {
        TakenCopy taken;
        pid_t holder = 0;
        EXPECT_EQ(TakeRecoveryCopy(Folder() + "/" + std::string(name), taken, holder, error), TakeResult::Unreadable) << name;
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(RecoveryStore, TheKeeperWritesOffTheEditorsThreadAndAtTheEnd) {
    const KeptLevel kept = SampleLevel();
    {
        RecoveryKeeper keeper(Folder(), "tilepad");
        keeper.Keep(kept.level, "A");
        // The writer takes it within about a second.
        for (int i = 0; i < 300 && keeper.Path().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Path() stays empty until the first copy is on disk, so this also fails when the 3
        // seconds of waiting ran out.
        ASSERT_TRUE(fs::exists(keeper.Path()));
        EXPECT_EQ(keeper.Path(), Folder() + "/kept-1.level");
        const auto copies = ListRecoveryCopies(Folder());
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0].kept.level, kept.level);
        EXPECT_EQ(copies[0].kept.setName, "A");
        EXPECT_EQ(copies[0].kept.folder, dir_);
        // Saved: the copy goes.
        const std::string path = keeper.Path();
        // Settled(false) stands for a save and drops the copy. The path was fetched first, because
        // the check below still needs it.
        keeper.Settled(false);
        keeper.Ending(kept.level, "A", false);
        EXPECT_FALSE(fs::exists(path));
    }
    {
        // The end writes what the writer had no time for.
        RecoveryKeeper keeper(Folder(), "tilepad");
        Level changed = kept.level;
        keeper.Keep(changed, "B");
        changed.levelGrid(2, 2) = Present;
        // A second Keep right after the first leaves the writer little time; Ending with true has
        // to store the newest level, not the one handed over first.
        keeper.Keep(changed, "B");
        keeper.Ending(changed, "B", true);
        const auto copies = ListRecoveryCopies(Folder());
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0].kept.level, changed);
    }
    {
        // Loaded over: the copy of the work the load replaced stays, the
        // next change starts another.
        const std::string first = ListRecoveryCopies(Folder()).at(0).path;
        TakenCopy taken;
        pid_t holder = 0;
        std::string error;
        ASSERT_EQ(TakeRecoveryCopy(first, taken, holder, error), TakeResult::Taken) << error;
        RecoveryKeeper keeper(Folder(), "tilepad", &taken);
        // A keeper started from a taken copy has its path at once, without a write.
        EXPECT_EQ(keeper.Path(), first);
        // true keeps the file as it is and ends the run's use of it, so the next Keep gets a
        // number of its own.
        keeper.Settled(true);
        keeper.Keep(kept.level, "C");
        keeper.Ending(kept.level, "C", true);
        EXPECT_NE(keeper.Path(), first);
        EXPECT_EQ(ListRecoveryCopies(Folder()).size(), 2u);
    }
}

TEST_F(RecoveryStore, AStateFolderThatCannotBeMadeIsSaidAndTheEditorGoesOn) {
    std::ofstream(dir_ + "/state") << "a file where the folder would be";
    ::testing::internal::CaptureStderr();
    {
        // The failure is reported by the constructor, and once more in Ending because the last
        // argument says there is unsaved work. The inner block makes the destructor run before the
        // captured text is read.
        RecoveryKeeper keeper(Folder(), "tilepad");
        keeper.Keep(SampleLevel().level, "X");
        keeper.Ending(SampleLevel().level, "X", true);
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("tilepad: no copy of unsaved work can be kept: cannot make "), std::string::npos) << said;
    EXPECT_NE(said.find("tilepad: the level was not saved, and no copy of it could be kept: cannot make "),
              std::string::npos)
        << said;
    EXPECT_TRUE(ListRecoveryCopies(Folder()).empty());
}


// Waits (a while at most) until the keeper's writer has written a copy.
std::string WrittenPath(const RecoveryKeeper& keeper) {
    // At most 500 waits of 10 ms. On a timeout the result is empty, so the caller's comparison
    // fails instead of hanging.
    for (int i = 0; i < 500 && keeper.Path().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return keeper.Path();
}

TEST_F(RecoveryStore, ARunningEditorHoldsItsCopyAndARecoveryOfItMakesANewOne) {
    KeptLevel a = SampleLevel();
    std::string error;
    pid_t holder = 0;
    RecoveryKeeper first(Folder(), "tilepad");
    first.Keep(a.level, "A");
    const std::string path = WrittenPath(first);
    ASSERT_EQ(path, Folder() + "/kept-1.level");
    // Another editor's --recover: held, with the holder's pid, the level
    // still read for a new copy.
    TakenCopy taken;
    EXPECT_EQ(TakeRecoveryCopy(path, taken, holder, error), TakeResult::Held);
    // Both editors run in this one process, so the holder reported is getpid(). Classic fcntl
    // record locks belong to the process and would not show the second opening as a conflict.
    EXPECT_EQ(holder, getpid());
    EXPECT_EQ(taken.kept.level, a.level);
    // A held copy gives out its level but no descriptor, so the caller cannot go on in the first
    // editor's file.
    EXPECT_EQ(taken.fd, -1);
    EXPECT_EQ(ListRecoveryCopies(Folder()).at(0).holder, getpid());
    // Its work goes to a copy of its own; the first editor's stays its own.
    {
        RecoveryKeeper second(Folder(), "tilepad");
        Level b = taken.kept.level;
        // Each editor changes a cell the other leaves alone: (3, 3) here, (4, 4) in the first.
        // Found crosswise at the end, they would show one run writing into the other's copy.
        b.levelGrid(3, 3) = Enemy;
        second.Keep(b, "A");
        EXPECT_EQ(WrittenPath(second), Folder() + "/kept-2.level");
        a.level.levelGrid(4, 4) = BonusPresent;
        first.Keep(a.level, "A");
        second.Ending(b, "A", true);
    }
    first.Ending(a.level, "A", true);
    const auto copies = ListRecoveryCopies(Folder());
    ASSERT_EQ(copies.size(), 2u);
    std::map<int, Level> levels;
    for (const auto& copy : copies) levels[copy.id] = copy.kept.level;
    EXPECT_EQ(levels[1].levelGrid(4, 4), BonusPresent);
    EXPECT_EQ(levels[1].levelGrid(3, 3), Empty);
    EXPECT_EQ(levels[2].levelGrid(3, 3), Enemy);
    EXPECT_EQ(levels[2].levelGrid(4, 4), Empty);
}

TEST_F(RecoveryStore, TwoRecoveriesOfOneCopyAtOnceOneWins) {
    std::string error;
    ASSERT_TRUE(WriteRecoveryFile(Folder(), "kept-5.level", KeptLevelText(SampleLevel()), false, error)) << error;
    TakenCopy one, two;
    pid_t holder = 0;
    // one keeps the copy held after this returns, which is why the next call is refused though no
    // keeper runs yet.
    EXPECT_EQ(TakeRecoveryCopy(Folder() + "/kept-5.level", one, holder, error), TakeResult::Taken);
    EXPECT_EQ(TakeRecoveryCopy(Folder() + "/kept-5.level", two, holder, error), TakeResult::Held);
    EXPECT_EQ(holder, getpid());
    // The winner continues the copy; numbers stay.
    {
        RecoveryKeeper keeper(Folder(), "tilepad", &one);
        EXPECT_EQ(keeper.Path(), Folder() + "/kept-5.level");
        // Ending with unsaved work goes on in the same file, so the list still shows one copy,
        // number 5, and no holder after the keeper is gone.
        keeper.Ending(one.kept.level, "", true);
    }
    ASSERT_EQ(ListRecoveryCopies(Folder()).size(), 1u);
    EXPECT_EQ(ListRecoveryCopies(Folder())[0].id, 5);
    EXPECT_EQ(ListRecoveryCopies(Folder())[0].holder, 0);
}

TEST_F(RecoveryStore, AStateFolderThatCannotBeUsedIsSaidAtOnceWithTheReason) {
    struct Case {
        std::string name;
        std::function<void(const std::string& state)> make;
        std::string reason;
    };
    // Each make builds a different obstacle under its own state path: a file in place of state
    // itself, then a link, a FIFO and a foreign folder in place of tilepad.
    const std::vector<Case> cases = {
        {"a regular file", [](const std::string& state) { std::ofstream(state) << "x"; }, "Not a directory"},
        {"a link",
         [&](const std::string& state) {
             fs::create_directories(state);
             fs::create_directories(state + "-elsewhere");
             fs::create_directory_symlink(state + "-elsewhere", state + "/tilepad");
         },
         "is a link, not a folder"},
        {"a FIFO",
         [](const std::string& state) {
             fs::create_directories(state);
             mkfifo((state + "/tilepad").c_str(), 0600);
         },
         "is not a folder"},
        {"someone else's",
         [](const std::string& state) {
             fs::create_directories(state + "/tilepad");
             // Giving a folder away takes root rights. Without them the folder is removed again,
             // and its absence tells the loop to skip the case.
             if (chown((state + "/tilepad").c_str(), 65534, 65534) != 0) fs::remove(state + "/tilepad");
         },
         "is not the user's own folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string state = dir_ + "/" + std::to_string(&c - &cases[0]);
        c.make(state);
        // symlink_status does not follow a link at the end of the path. The name is tested too,
        // because in the first case tilepad is missing as well and must still run.
        if (!fs::exists(fs::symlink_status(state + "/tilepad")) && c.name == "someone else's") continue;  // no root
        ::testing::internal::CaptureStderr();
        RecoveryKeeper keeper(state + "/tilepad", "tilepad");
        const std::string said = ::testing::internal::GetCapturedStderr();
        std::string notice;
        // The constructor alone produced the notice; no work has been handed over.
        ASSERT_TRUE(keeper.TakeNotice(notice));
        EXPECT_EQ(notice.rfind("no copy of unsaved work can be kept: ", 0), 0u) << notice;
        EXPECT_NE(notice.find(c.reason), std::string::npos) << notice;
        EXPECT_EQ(said, "tilepad: " + notice + "\n");
        EXPECT_FALSE(keeper.TakeNotice(notice));  // said once
        keeper.Ending(SampleLevel().level, "", false);
    }
}

TEST_F(RecoveryStore, TheNextWriteThatWorksClearsTheNotice) {
    std::ofstream(dir_ + "/state") << "a file where the folder would be";
    ::testing::internal::CaptureStderr();
    RecoveryKeeper keeper(Folder(), "tilepad");
    std::string notice;
    ASSERT_TRUE(keeper.TakeNotice(notice));
    EXPECT_FALSE(notice.empty());
    // With the obstacle gone the folder can be made, and the keeper has to try again at its next
    // write.
    fs::remove(dir_ + "/state");
    keeper.Keep(SampleLevel().level, "A");
    bool cleared = false;
    for (int i = 0; i < 500 && !cleared; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // TakeNotice returning true with an empty text is the signal to clear what was shown; true
        // with a text would be another failure.
        cleared = keeper.TakeNotice(notice) && notice.empty();
    }
    EXPECT_TRUE(cleared);
    keeper.Ending(SampleLevel().level, "A", true);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("tilepad: a copy of unsaved work is kept again in " + Folder()), std::string::npos) << said;
}

TEST_F(RecoveryStore, PruningSparesWhatCannotBeReadAndDropsOlderTwins) {
    std::string error;
    // Two finished runs that kept the same work: the older goes.
    KeptLevel same = SampleLevel();
    ASSERT_TRUE(WriteRecoveryFile(Folder(), "kept-1.level", KeptLevelText(same), false, error));
    same.time += 5;
    ASSERT_TRUE(WriteRecoveryFile(Folder(), "kept-2.level", KeptLevelText(same), false, error));
    // A copy of another format version and a cut-off one: listed, kept.
    std::ofstream(Folder() + "/kept-3.level") << "tilepad-kept-level 2\ntime 1\n";
    std::ofstream(Folder() + "/kept-4.level") << KeptLevelText(same).substr(0, 100);
    // Together with kept-1 and kept-2, 24 copies are readable. Their times rise with n, so the
    // newest 20 are numbers 31 down to 12.
    for (int n = 0; n < 22; ++n) {
        KeptLevel kept = SampleLevel();
        kept.time += 10 + n;
        kept.level.enemiesPlaced = static_cast<std::int16_t>(n);
        ASSERT_TRUE(WriteRecoveryFile(Folder(), "kept-" + std::to_string(10 + n) + ".level", KeptLevelText(kept), false,
                                      error));
    }
    PruneRecoveryCopies(Folder());
    const auto copies = ListRecoveryCopies(Folder());
    std::vector<int> readable, unreadable;
    for (const auto& copy : copies) (copy.readable ? readable : unreadable).push_back(copy.id);
    // The two unreadable copies come on top of this limit and do not use it up.
    EXPECT_EQ(readable.size(), kKeptCopies);
    EXPECT_EQ(readable.front(), 31);  // newest first
    EXPECT_EQ(unreadable, (std::vector<int>{4, 3}));
    EXPECT_FALSE(fs::exists(Folder() + "/kept-1.level"));
    // Their numbers did not move.
    for (const auto& copy : copies) EXPECT_EQ(copy.path, Folder() + "/kept-" + std::to_string(copy.id) + ".level");
}

TEST_F(RecoveryStore, ACopyOlderThanItsSetsSaveIsMarked) {
    KeptLevel kept = SampleLevel();
    kept.setName = "LEVEL1";
    kept.folder = dir_;
    // A margin of 100 seconds either way keeps coarse file times from deciding the result.
    kept.time = std::time(nullptr) - 100;
    EXPECT_FALSE(SavedAfter(kept));  // no files
    for (const char* ext : {".DAT", ".PNT", ".ENE"}) std::ofstream(dir_ + "/LEVEL1" + ext) << " 0\n";
    EXPECT_TRUE(SavedAfter(kept));
    kept.time = std::time(nullptr) + 100;
    EXPECT_FALSE(SavedAfter(kept));
}

TEST_F(RecoveryStore, TheWritersThreadStartsWithTheFirstWork) {
    auto threads = [] {
        return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator{});
    };
    const auto before = threads();
    RecoveryKeeper keeper(Folder(), "tilepad");
    EXPECT_EQ(threads(), before);
    keeper.Keep(SampleLevel().level, "A");
    // The thread exists by the time Keep returns, so no waiting is needed before counting.
    EXPECT_EQ(threads(), before + 1);
    keeper.Ending(SampleLevel().level, "A", true);
}

TEST_F(RecoveryStore, ACopyNamedAsBeforeIsListedAndGetsANumber) {
    std::string error;
    ASSERT_TRUE(WriteRecoveryFile(Folder(), "kept-20261224-130632-77-0.level", KeptLevelText(SampleLevel()), false, error));
    auto copies = ListRecoveryCopies(Folder());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].id, 0);
    EXPECT_TRUE(copies[0].readable);
    // The next prune (a run's first write) names it by a free id.
    KeptLevel other = SampleLevel();
    // A different level, so pruning does not take the old copy for an older twin and drop it.
    other.level.levelGrid(9, 9) = Enemy;
    {
        RecoveryKeeper keeper(Folder(), "tilepad");
        keeper.Keep(other.level, "B");
        EXPECT_EQ(WrittenPath(keeper), Folder() + "/kept-1.level");
        keeper.Ending(other.level, "B", true);
    }
    copies = ListRecoveryCopies(Folder());
    ASSERT_EQ(copies.size(), 2u);
    // The keeper's write took number 1 first, so the renamed copy gets 2; its level is unchanged.
    EXPECT_EQ(copies[1].path, Folder() + "/kept-2.level");
    EXPECT_EQ(copies[1].kept.level, SampleLevel().level);
}

TEST_F(RecoveryStore, TheRunsCopyReplacedByALinkOrAFifoIsWrittenAgainNeverThrough) {
    fs::create_directories(dir_ + "/elsewhere");
    const std::string target = dir_ + "/elsewhere/victim";
    std::ofstream(target) << "not to be touched\n";
    RecoveryKeeper keeper(Folder(), "tilepad");
    KeptLevel kept = SampleLevel();
    keeper.Keep(kept.level, "A");
    const std::string path = WrittenPath(keeper);
    ASSERT_FALSE(path.empty());
    for (const char* kind : {"link", "fifo"}) {
        SCOPED_TRACE(kind);
        // The swap happens behind the running keeper's back, and its next write has to look at
        // what is there now. Writing through the link would change the victim, and an ordinary
        // open of the FIFO for writing would block with no reader.
        fs::remove(path);
        if (std::string(kind) == "link") {
            fs::create_symlink(target, path);
        } else {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        kept.level.enemiesPlaced = static_cast<std::int16_t>(kept.level.enemiesPlaced + 1);
        keeper.Keep(kept.level, "A");
        bool rewritten = false;
        for (int i = 0; i < 500 && !rewritten; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // symlink_status judges the name itself; following the link would find the regular
            // victim and count as rewritten too early.
            rewritten = fs::is_regular_file(fs::symlink_status(path));
        }
        EXPECT_TRUE(rewritten);
        EXPECT_EQ(testing::FileBytes(target), "not to be touched\n");
    }
    keeper.Ending(kept.level, "A", true);
}

TEST_F(RecoveryStore, ASaveRemovesOnlyTheRunsOwnFileNeverALinkInItsPlace) {
    fs::create_directories(dir_ + "/elsewhere");
    const std::string target = dir_ + "/elsewhere/victim";
    std::ofstream(target) << "not to be touched\n";
    std::string error;
    ASSERT_TRUE(WriteRecoveryFile(Folder(), "kept-1.level", KeptLevelText(SampleLevel()), false, error));
    TakenCopy taken;
    pid_t holder = 0;
    ASSERT_EQ(TakeRecoveryCopy(Folder() + "/kept-1.level", taken, holder, error), TakeResult::Taken) << error;
    RecoveryKeeper keeper(Folder(), "tilepad", &taken);
    // From here the name no longer leads to the file the keeper took. A save may remove that file,
    // not whatever stands in its place.
    fs::remove(Folder() + "/kept-1.level");
    fs::create_symlink(target, Folder() + "/kept-1.level");
    keeper.Settled(false);
    keeper.Ending(taken.kept.level, "", false);
    EXPECT_TRUE(fs::is_symlink(Folder() + "/kept-1.level"));
    EXPECT_EQ(testing::FileBytes(target), "not to be touched\n");
}

TEST_F(RecoveryStore, AFolderLockHeldElsewhereHangsNoEndAndSharesNoNumber) {
    std::string error;
    ASSERT_TRUE(WriteRecoveryFile(Folder(), "kept-1.level", KeptLevelText(SampleLevel()), false, error));
    // A process of the user's own holds the folder's lock and does not let go.
    const int held = open(Folder().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    // flock belongs to the opened description, so this lock also shuts out another opening of the
    // folder in the same process. The keeper has to stop waiting for it within the 5 seconds of
    // WrittenPath.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    KeptLevel other = SampleLevel();
    other.level.levelGrid(6, 6) = Enemy;
    {
        RecoveryKeeper keeper(Folder(), "tilepad");
        keeper.Keep(other.level, "B");
        // Even without the folder's lock, number 1 is seen as taken and not written over.
        EXPECT_EQ(WrittenPath(keeper), Folder() + "/kept-2.level");
        keeper.Ending(other.level, "B", true);
    }
    close(held);
    const auto copies = ListRecoveryCopies(Folder());
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].id + copies[1].id, 3);
}

TEST(CommandLine, ArgumentsAndTheirErrors) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string level;
        bool recover = false, list = false;
        int number = 0;
        std::string path = "";
    };
    // A plain number, list or a name ending in .level after --recover is taken as its value.
    // LEVEL1 is not, so it stays the level to open and clashes with --recover; after = the word
    // has to be the value, which makes x an error.
    const std::vector<Case> cases = {
        {{}, true, ""},
        {{"LEVEL1"}, true, "LEVEL1"},
        {{"levels\\one"}, true, "levels\\one"},
        {{"--", "-odd"}, true, "-odd"},
        {{"--recover"}, true, "", true},
        {{"--recover", "list"}, true, "", true, true},
        {{"--recover", "3"}, true, "", true, false, 3},
        {{"--recover=2"}, true, "", true, false, 2},
        {{"--recover", "/state/tilepad/kept-3.level"}, true, "", true, false, 0, "/state/tilepad/kept-3.level"},
        {{"--recover", "kept-3.level"}, true, "", true, false, 0, "kept-3.level"},
        {{"--recover=../kept-3.level"}, true, "", true, false, 0, "../kept-3.level"},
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
        for (std::string& w : words) argv.push_back(w.data());
        EditorArguments arguments;
        std::string error;
        const bool ok = ParseEditorArguments(static_cast<int>(argv.size()), argv.data(), arguments, error);
        SCOPED_TRACE(words.size() > 1 ? words[1] : "(none)");
        EXPECT_EQ(ok, c.ok) << error;
        if (!ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(arguments.level, c.level);
        EXPECT_EQ(arguments.recover, c.recover);
        EXPECT_EQ(arguments.recoverList, c.list);
        EXPECT_EQ(arguments.recoverNumber, c.number);
        EXPECT_EQ(arguments.recoverPath, c.path);
    }
}

TEST_F(RecoveryStore, TheStateFolderFollowsTheXdgRules) {
    const char* savedState = std::getenv("XDG_STATE_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string state = savedState ? savedState : "", home = savedHome ? savedHome : "";
    std::string error;
    setenv("XDG_STATE_HOME", "/x/state", 1);
    EXPECT_EQ(RecoveryFolder(error), "/x/state/tilepad");
    // A relative path is passed over in favour of HOME, and the slash at the end of HOME is not
    // doubled.
    setenv("XDG_STATE_HOME", "relative", 1);
    setenv("HOME", "/home/d/", 1);
    EXPECT_EQ(RecoveryFolder(error), "/home/d/.local/state/tilepad");
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(RecoveryFolder(error), "/home/d/.local/state/tilepad");
    // A variable that was not set before needs nothing here: it was unset just above.
    if (savedState) setenv("XDG_STATE_HOME", state.c_str(), 1);
    if (savedHome) setenv("HOME", home.c_str(), 1);
}

}  // namespace
}  // namespace tilepad
