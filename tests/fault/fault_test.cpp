// The editor's own process (tilepad-replay) saving and loading a level set
// while one system call on the set's files fails (EIO, ENOSPC), each call in
// turn, or while it is killed at a rename: a save that says "SAVED!" left the
// new set whole on disk; a failure left the old or the new set whole, or a
// mixed one with the journal that the next open completes; a load never says
// "LEVEL LOADED!" over a mixed set. Then the same in a shared sticky folder
// with two users, root and nobody, with names planted by the other.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/file.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/commit_journal.h"
#include "support/file_bytes.h"
#include "support/level_keys.h"

namespace tilepad {
namespace {

namespace fs = std::filesystem;
using testing::FileBytes;
using testing::Keys;
using testing::PutBytes;

constexpr std::array<const char*, 3> kSet = {"LEVEL1.DAT", "LEVEL1.PNT", "LEVEL1.ENE"};
using SetBytes = std::array<std::string, 3>;

// Three levels that differ in all three files.
const std::array<std::string, 3> kLevelKeys = {
    Keys().At(2, 12).Ground().At(2, 11).Put("p").At(3, 12).Ground().At(3, 11).Put("e").Text(),
    Keys().At(5, 10).Ground().At(5, 9).Put("b").Text(),
    Keys().At(7, 8).Ground().At(7, 7).Put("p").At(8, 8).Put("e").At(9, 6).Put("b").Text(),
};

std::string Padded(const std::string& text) { return text + std::string(40 - text.size(), ' '); }

SetBytes OnDisk(const fs::path& dir = ".") {
    return {FileBytes(dir / kSet[0]), FileBytes(dir / kSet[1]), FileBytes(dir / kSet[2])};
}

bool HasJournal(const fs::path& dir = ".") {
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().find(".tilepad-commit") != std::string::npos) return true;
    }
    return false;
}

struct Fault {
    long at = 0;         // 0: none
    std::string errnoValue;  // a number, or "kill"
    std::string only;    // count only this call
    std::string entropy;  // every random byte this one (hex): names pinned
};

constexpr uid_t kRoot = 0;
constexpr uid_t kNobody = 65534;

struct Replayed {
    int code = 0;
    std::string row6;
    std::string state;
};

class FaultInjection : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::current_path();
        char pattern[] = "/tmp/tilepad-fault-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
        out_ = root_ / "out";
        work_ = root_ / "work";
        fs::create_directories(out_);
        fs::create_directories(work_);
        ASSERT_EQ(::chmod(out_.c_str(), 0777), 0);
        // Each level as the editor writes it, and the state a load of it gives.
        for (std::size_t i = 0; i < levels_.size(); ++i) {
            const fs::path made = root_ / ("made" + std::to_string(i));
            fs::create_directories(made);
            fs::current_path(made);
            ASSERT_EQ(Replay(kLevelKeys[i] + testing::SaveUntilWait("level1")).row6, Padded("SAVED!"));
            levels_[i].files = OnDisk();
            levels_[i].state = Replay(testing::LoadUntilWait("level1")).state;
            fs::current_path(home_);
            fs::remove_all(made);
        }
        emptyState_ = Replay("idle 1\n").state;
        ASSERT_NE(levels_[0].files[0], levels_[1].files[0]);
        ASSERT_NE(levels_[0].files[1], levels_[1].files[1]);
        ASSERT_NE(levels_[0].files[2], levels_[1].files[2]);
        fs::current_path(work_);
    }
    void TearDown() override {
        fs::current_path(home_);
        fs::remove_all(root_);
    }

    // Runs the editor here on script, under fault, as nobody when asked;
    // gives row 6 of its last screen and its state.
    Replayed Replay(const std::string& script, const Fault& fault = {}, bool asNobody = false,
                    const std::string& log = "") {
        return ReplayAs(asNobody ? kNobody : kRoot, script, fault, log);
    }
    Replayed ReplayAs(uid_t user, const std::string& script, const Fault& fault = {}, const std::string& log = "") {
        const fs::path scriptFile = out_ / "script.keys";
        const fs::path text = out_ / "screen.txt";
        const fs::path state = out_ / "state.txt";
        PutBytes(scriptFile, script);
        fs::remove(text);
        fs::remove(state);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (user != kRoot && !testing::BecomeUser(user)) ::_exit(testing::kNoUser);
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, STDIN_FILENO);
            ::dup2(devnull, STDOUT_FILENO);
            ::setenv("LD_PRELOAD", TILEPAD_FAULT_SHIM, 1);
            // The sanitizers' runtime need not come first for the shim.
            ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0", 1);
            if (fault.at > 0) {
                ::setenv("TILEPAD_FAULT_AT", std::to_string(fault.at).c_str(), 1);
                ::setenv("TILEPAD_FAULT_ERRNO", fault.errnoValue.c_str(), 1);
            }
            if (!fault.only.empty()) ::setenv("TILEPAD_FAULT_ONLY", fault.only.c_str(), 1);
            if (!fault.entropy.empty()) ::setenv("TILEPAD_FAULT_ENTROPY", fault.entropy.c_str(), 1);
            if (!log.empty()) ::setenv("TILEPAD_FAULT_LOG", log.c_str(), 1);
            ::execl(TILEPAD_REPLAY, TILEPAD_REPLAY, scriptFile.c_str(), "--text", text.c_str(), "--state",
                    state.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        Replayed result;
        result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::ifstream in(text);
        std::string line;
        for (int row = 1; std::getline(in, line); ++row) {
            if (row == 6) result.row6 = line;
        }
        result.state = FileBytes(state);
        return result;
    }

    // How many calls a run of script makes on the set's files.
    long CallsOf(const std::string& script, const std::function<void()>& setUp) {
        setUp();
        const fs::path log = out_ / "calls.txt";
        fs::remove(log);
        Replay(script, {}, false, log.string());
        std::ifstream in(log);
        long calls = 0;
        for (std::string line; std::getline(in, line);) ++calls;
        return calls;
    }

    int Which(const SetBytes& files) const {
        for (std::size_t i = 0; i < levels_.size(); ++i) {
            if (files == levels_[i].files) return static_cast<int>(i);
        }
        return -1;
    }
    int WhichState(const std::string& state) const {
        for (std::size_t i = 0; i < levels_.size(); ++i) {
            if (state == levels_[i].state) return static_cast<int>(i);
        }
        return -1;
    }

    void Empty() {
        for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
    }
    void PutSet(int level) {
        for (std::size_t f = 0; f < 3; ++f) PutBytes(kSet[f], levels_[level].files[f]);
    }
    // A save of level cut short at its rename-th rename (1: after every
    // temporary and the journal are on disk, before any rename).
    void KilledSave(int level, int rename, bool asNobody = false) { KilledSaveAs(asNobody ? kNobody : kRoot, level, rename); }
    void KilledSaveAs(uid_t user, int level, int rename, const std::string& entropy = "") {
        const Replayed killed = ReplayAs(user, kLevelKeys[level] + testing::SaveUntilWait("level1"),
                                         Fault{rename, "kill", "renameat", entropy});
        ASSERT_EQ(killed.code, 128 + SIGKILL);
        ASSERT_TRUE(HasJournal());
    }

    // After a failure: the set is whole (old or new) or mixed with its journal;
    // a fault-free load then shows one whole level, expected when given, and
    // leaves the set whole.
    void ExpectRecoverable(int expected) {
        const SetBytes raw = OnDisk();
        const bool journal = HasJournal();
        if (Which(raw) < 0) {
            EXPECT_TRUE(journal) << "a mixed set without its journal";
        }
        const Replayed load = Replay(testing::LoadUntilWait("level1"));
        EXPECT_EQ(load.row6, Padded("LEVEL LOADED!"));
        const int loaded = WhichState(load.state);
        EXPECT_GE(loaded, 0) << "a mixed level loaded";
        if (expected >= 0) {
            EXPECT_EQ(loaded, expected);
        }
        EXPECT_EQ(Which(OnDisk()), loaded) << "the set on disk is the one loaded";
    }

    // Runs script after setUp once for each call it makes on the set's
    // files, with that call failing with EIO, then with ENOSPC; check judges
    // each run.
    void EachCallFailing(const std::string& script, const std::function<void()>& setUp,
                         const std::function<void(const Replayed&)>& check) {
        const long calls = CallsOf(script, setUp);
        ASSERT_GT(calls, 10);
        std::cout << calls << " calls\n";
        for (const char* e : {"5", "28"}) {  // EIO, ENOSPC
            for (long at = 1; at <= calls; ++at) {
                SCOPED_TRACE("errno " + std::string(e) + ", call " + std::to_string(at) + " of " +
                             std::to_string(calls));
                setUp();
                const Replayed run = Replay(script, Fault{at, e, "", ""});
                EXPECT_EQ(run.code, 0);
                check(run);
                if (::testing::Test::HasFailure()) return;
            }
        }
    }

    struct Level {
        SetBytes files;
        std::string state;
    };
    std::array<Level, 3> levels_;
    std::string emptyState_;  // the state of the editor that loaded nothing
    fs::path home_, root_, out_, work_;
};

TEST_F(FaultInjection, EveryCallOfASaveFailingInTurn) {
    int saved = 0, failed = 0;
    EachCallFailing(
        kLevelKeys[1] + testing::SaveUntilWait("level1"),
        [&] {
            Empty();
            PutSet(0);
        },
        [&](const Replayed& run) {
            if (run.row6 == Padded("SAVED!")) {
                ++saved;
                EXPECT_EQ(Which(OnDisk()), 1) << "SAVED! but the new set is not whole on disk";
                ExpectRecoverable(1);
            } else {
                ++failed;
                ExpectRecoverable(-1);
            }
        });
    EXPECT_GT(failed, 0);
    std::cout << saved << " saves said SAVED!, " << failed << " failed\n";
}

TEST_F(FaultInjection, EveryCallOfAnOpenThatCompletesACommitFailingInTurn) {
    int loaded = 0, failed = 0;
    EachCallFailing(
        testing::LoadUntilWait("level1"),
        // Killed after its first rename: the new ground file beside the old
        // items and enemies files, the journal deciding for the new set.
        [&] {
            Empty();
            PutSet(0);
            KilledSave(1, 2);
            ASSERT_LT(Which(OnDisk()), 0);
        },
        [&](const Replayed& run) {
            if (run.row6 == Padded("LEVEL LOADED!")) {
                ++loaded;
                EXPECT_EQ(WhichState(run.state), 1) << "LEVEL LOADED! but not the new level";
            } else {
                ++failed;
                EXPECT_EQ(run.state, emptyState_) << "the editor's level changed";
            }
            ExpectRecoverable(1);
        });
    EXPECT_GT(failed, 0);
    std::cout << loaded << " loads said LEVEL LOADED!, " << failed << " failed\n";
}

// Newer work over a commit cut short: its temporaries never replace it.
TEST_F(FaultInjection, NewerWorkOverACutShortCommitStays) {
    const struct {
        const char* what;
        int rename;  // where the save was cut short
        std::function<void(const SetBytes&)> write;
    } cases[] = {
        {"written in place after the flush", 1,
         [](const SetBytes& b) {
             for (std::size_t f = 0; f < 3; ++f) std::ofstream(kSet[f], std::ios::binary) << b[f];
         }},
        {"put in place by renames (a checkout) after the flush", 1,
         [](const SetBytes& b) {
             for (std::size_t f = 0; f < 3; ++f) {
                 PutBytes("checkout.tmp", b[f]);
                 fs::rename("checkout.tmp", kSet[f]);
             }
         }},
        {"written in place after the first rename", 2,
         [](const SetBytes& b) {
             for (std::size_t f = 0; f < 3; ++f) std::ofstream(kSet[f], std::ios::binary) << b[f];
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Empty();
        PutSet(0);
        KilledSave(1, c.rename);
        c.write(levels_[2].files);
        // Any open settles it, the checker's too.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(TILEPAD_CHECK, TILEPAD_CHECK, "LEVEL1", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::waitpid(pid, nullptr, 0);
        EXPECT_EQ(Which(OnDisk()), 2) << "the newer set was replaced";
        EXPECT_EQ(testing::DirectoryEntries(), (std::set<std::string>{kSet.begin(), kSet.end()}))
            << "the commit's leftovers stay";
        const Replayed load = Replay(testing::LoadUntilWait("level1"));
        EXPECT_EQ(load.row6, Padded("LEVEL LOADED!"));
        EXPECT_EQ(WhichState(load.state), 2);
    }
}

// A journal of a real cut-short save, changed into a form the editor never
// writes: not its own to judge, so the open leaves it and its temporaries
// alone and reads the files as they stand.
TEST_F(FaultInjection, AJournalInAnotherFormIsLeftAlone) {
    const std::string journal = ".LEVEL1.tilepad-commit";
    auto changed = [](std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    using namespace std::string_literals;
    const struct {
        const char* what;
        std::function<std::string(const std::string&)> change;
    } cases[] = {
        {"a path as a target", [&](const std::string& t) { return changed(t, "\0LEVEL1.PNT\0"s, "\0../LEVEL1.PNT\0"s); }},
        {"a temporary without its random part",
         [&](const std::string& t) {
             const std::size_t at = t.find("file\0.LEVEL1.ENE."s) + 5;
             return t.substr(0, at) + ".LEVEL1.ENE.tilepad-new" + t.substr(t.find('\0', at));
         }},
        {"an identity cut short", [&](const std::string& t) {
             const std::size_t end = t.rfind("\0end\0"s);
             const std::size_t start = t.rfind('\0', end - 1) + 1;
             return t.substr(0, start) + "1:2:3" + t.substr(end);
         }},
        {"an unknown record", [&](const std::string& t) { return changed(t, "\0file\0"s, "\0move\0"s); }},
        {"the next version", [&](const std::string& t) { return changed(t, "tilepad-commit 3"s, "tilepad-commit 4"s); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Empty();
        PutSet(0);
        KilledSave(1, 2);
        const std::string text = c.change(FileBytes(journal));
        PutBytes(journal, text);
        std::map<std::string, std::string> before;
        for (const std::string& name : testing::DirectoryEntries()) before[name] = FileBytes(name);
        const Replayed load = Replay(testing::LoadUntilWait("level1"));
        EXPECT_EQ(load.row6, Padded("LEVEL LOADED!"));
        std::map<std::string, std::string> after;
        for (const std::string& name : testing::DirectoryEntries()) after[name] = FileBytes(name);
        EXPECT_EQ(after, before);
    }
}

// ---- two users in a shared sticky folder -----------------------------------

class SharedStickyFolder : public FaultInjection {
protected:
    void SetUp() override {
        FaultInjection::SetUp();
        ASSERT_EQ(::chmod(".", 01777), 0);
        const Replayed probe = Replay("idle 1\n", {}, true);
        if (probe.code == testing::kNoUser) GTEST_SKIP() << "cannot become nobody here";
    }
    static void GiveToNobody(const std::vector<std::string>& names) {
        for (const std::string& name : names) ASSERT_EQ(::lchown(name.c_str(), 65534, 65534), 0) << name;
    }
    static std::string Owners() {
        std::string owners;
        for (const char* f : kSet) {
            struct stat st {};
            ::lstat(f, &st);
            owners += std::to_string(st.st_uid) + " ";
        }
        return owners;
    }
};

TEST_F(SharedStickyFolder, AStaleCommitOfOneUserNeverOverridesTheOthersSave) {
    for (const bool killedAsNobody : {true, false}) {
        SCOPED_TRACE(killedAsNobody ? "nobody's save killed, root saves" : "root's save killed, nobody saves");
        Empty();
        PutSet(0);
        GiveToNobody({kSet.begin(), kSet.end()});
        KilledSave(1, 1, killedAsNobody);
        const Replayed other = Replay(kLevelKeys[2] + testing::SaveUntilWait("level1"), {}, !killedAsNobody);
        EXPECT_EQ(other.row6, Padded("SAVED!"));
        EXPECT_EQ(Which(OnDisk()), 2);
        const std::string owners = Owners();
        // The other user's load: never the killed saver's temporaries (which
        // it reads through when their owner owns the folder).
        const Replayed own = Replay(testing::LoadUntilWait("level1"), {}, !killedAsNobody);
        EXPECT_EQ(own.row6, Padded("LEVEL LOADED!"));
        EXPECT_EQ(WhichState(own.state), 2);
        // The killed saver merely loading the set.
        const Replayed load = Replay(testing::LoadUntilWait("level1"), {}, killedAsNobody);
        EXPECT_EQ(load.row6, Padded("LEVEL LOADED!"));
        EXPECT_EQ(WhichState(load.state), 2) << "its own stale temporaries shown";
        EXPECT_EQ(Which(OnDisk()), 2) << "the other user's save was undone";
        EXPECT_EQ(Owners(), owners);
        // And the other user's next save goes through.
        const Replayed again = Replay(kLevelKeys[0] + testing::SaveUntilWait("level1"), {}, !killedAsNobody);
        EXPECT_EQ(again.row6, Padded("SAVED!"));
        EXPECT_EQ(Which(OnDisk()), 0);
    }
}

TEST_F(SharedStickyFolder, TheFolderOwnerLeavesAnotherUsersCommitUnderNewerWork) {
    Empty();
    PutSet(0);
    GiveToNobody({kSet.begin(), kSet.end()});
    KilledSave(1, 2, true);
    for (std::size_t f = 0; f < 3; ++f) std::ofstream(kSet[f], std::ios::binary) << levels_[2].files[f];
    const auto before = testing::DirectoryEntries();
    const Replayed root = Replay(testing::LoadUntilWait("level1"));
    EXPECT_EQ(root.row6, Padded("LEVEL LOADED!"));
    EXPECT_EQ(WhichState(root.state), 2);
    EXPECT_EQ(Which(OnDisk()), 2);
    EXPECT_EQ(testing::DirectoryEntries(), before) << "another user's leftovers are theirs to remove";
    // Its own user's next open removes them, and the newer work stays.
    const Replayed nobody = Replay(testing::LoadUntilWait("level1"), {}, true);
    EXPECT_EQ(WhichState(nobody.state), 2);
    EXPECT_EQ(testing::DirectoryEntries(), (std::set<std::string>{kSet.begin(), kSet.end()}));
}

TEST_F(SharedStickyFolder, NamesPlantedByTheOtherUserBlockNoSaveAndNoRecovery) {
    const std::vector<std::string> planted = {
        ".LEVEL1.tilepad-commit",   ".LEVEL1.tilepad-commit-1",   ".LEVEL1.tilepad-commit-2",
        ".LEVEL1.tilepad-commit-3", ".LEVEL1.DAT.tilepad-new",    ".LEVEL1.DAT.tilepad-new-1",
        ".LEVEL1.DAT.tilepad-new-2", ".LEVEL1.DAT.tilepad-new-3",
    };
    for (const bool saverIsNobody : {true, false}) {
      // The saver's own journal name planted too: its journal then gets a
      // random name, which only a listing of the folder finds.
      for (const bool ownNameToo : {false, true}) {
        SCOPED_TRACE(saverIsNobody ? "root planted, nobody saves" : "nobody planted, root saves");
        SCOPED_TRACE(ownNameToo ? "the saver's own journal name planted too" : "the set's names planted");
        Empty();
        PutSet(0);
        if (saverIsNobody) GiveToNobody({kSet.begin(), kSet.end()});
        std::vector<std::string> names = planted;
        if (ownNameToo) names.push_back(".LEVEL1.tilepad-commit-u" + std::string(saverIsNobody ? "65534" : "0"));
        for (const std::string& name : names) PutBytes(name, "");
        if (!saverIsNobody) GiveToNobody(names);
        const auto before = testing::DirectoryEntries();

        const Replayed saved = Replay(kLevelKeys[1] + testing::SaveUntilWait("level1"), {}, saverIsNobody);
        EXPECT_EQ(saved.row6, Padded("SAVED!"));
        EXPECT_EQ(Which(OnDisk()), 1);
        EXPECT_EQ(testing::DirectoryEntries(), before) << "nothing of the save left, nothing planted removed";
        for (const std::string& name : names) EXPECT_EQ(FileBytes(name), "") << name;

        // A save killed after its first rename, beside the planted names:
        // the saver's next load finds its journal and completes the set.
        KilledSave(2, 2, saverIsNobody);
        EXPECT_LT(Which(OnDisk()), 0);
        const Replayed load = Replay(testing::LoadUntilWait("level1"), {}, saverIsNobody);
        EXPECT_EQ(load.row6, Padded("LEVEL LOADED!"));
        EXPECT_EQ(WhichState(load.state), 2);
        EXPECT_EQ(Which(OnDisk()), 2);
        EXPECT_EQ(testing::DirectoryEntries(), before);
      }
    }
}

// Holds an flock on each of names as user, from a process of its own, for as
// long as it lives.
class LockHolder {
public:
    LockHolder(uid_t user, const std::vector<std::string>& names) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            if (!testing::BecomeUser(user)) ::_exit(testing::kNoUser);
            for (const std::string& name : names) {
                const int fd = ::open(name.c_str(), O_RDONLY);
                if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
            }
            if (::write(ready[1], "x", 1) != 1) ::_exit(1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char x = 0;
        EXPECT_EQ(::read(ready[0], &x, 1), 1) << "the planter could not lock its names";
        ::close(ready[0]);
    }
    ~LockHolder() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    pid_t pid_ = -1;
};

// Plants a complete journal of level over the set as it stands, with its
// temporaries; with groundRenamed, the ground file is the new one already
// (and nobody's, the one file nobody could have renamed). Gives the names
// to give to nobody.
std::vector<std::string> PlantCommitOf(const std::array<std::string, 3>& level, bool groundRenamed) {
    std::vector<testing::JournalFile> files;
    for (std::size_t f = 0; f < 3; ++f) files.push_back({kSet[f], level[f]});
    PutBytes(".LEVEL1.tilepad-commit", testing::CommitJournal(files));
    std::vector<std::string> names = {".LEVEL1.tilepad-commit"};
    for (std::size_t f = groundRenamed ? 1 : 0; f < 3; ++f) {
        PutBytes(testing::TempOf(kSet[f]), level[f]);
        names.push_back(testing::TempOf(kSet[f]));
    }
    if (groundRenamed) {
        PutBytes("ground.tmp", level[0]);
        std::filesystem::rename("ground.tmp", kSet[0]);
        // Writable for the owner, whose save must be able to replace it (a
        // file the saver may not write is refused, whoever's it is).
        EXPECT_EQ(::chmod(kSet[0], 0666), 0);
        names.push_back(kSet[0]);
    }
    return names;
}

// A shared sticky folder of its owner (root, or a user of uid 1000) with
// names planted by nobody: each case's load and save by the folder's owner
// ends at once with a true message, leaves what is nobody's as it was, and
// never makes the set nobody's files.
TEST_F(SharedStickyFolder, TheFolderOwnerSavesAndLoadsBesideWhatAnotherUserPlanted) {
    using Clock = std::chrono::steady_clock;
    const std::string first = ".LEVEL1.tilepad-commit";
    const auto PlantCommit = [&](int level, bool groundRenamed) { return PlantCommitOf(levels_[level].files, groundRenamed); };
    struct Case {
        const char* what;
        // Plants as root (then given to nobody: names), or sets the folder
        // up through the test's own runs; gives the names to hold locked.
        std::function<std::vector<std::string>(uid_t owner, std::vector<std::string>& names)> plant;
        const char* load;   // the owner's load's message
        int loaded;         // the level it shows
        bool journalLeft;   // a journal of nobody's stays
    };
    const Case cases[] = {
        {"an empty journal at the set's name, locked by its planter",
         [&](uid_t, std::vector<std::string>& names) {
             names = {first};
             return names;
         },
         "LEVEL LOADED!", 0, true},
        {"empty journals at the set's name and the owner's own, locked",
         [&](uid_t owner, std::vector<std::string>& names) {
             names = {first, first + "-u" + std::to_string(owner)};
             return names;
         },
         "LEVEL LOADED!", 0, true},
        {"402 empty journals",
         [&](uid_t owner, std::vector<std::string>& names) {
             names = {first, first + "-u" + std::to_string(owner)};
             for (int i = 0; i < 400; ++i) {
                 char random[13];
                 std::snprintf(random, sizeof random, "%012d", i);
                 names.push_back(first + "-" + random);
             }
             return std::vector<std::string>{};
         },
         "LEVEL LOADED!", 0, true},
        // A complete commit of nobody's, made by hand (nobody may read the
        // owner's files, so it can record what they are), whose renames
        // nobody could ever have made; its journal and temporaries stay.
        {"nobody's complete commit over the owner's files",
         [&](uid_t, std::vector<std::string>& names) {
             names = PlantCommit(1, false);
             return std::vector<std::string>{};
         },
         "LEVEL LOADED!", 0, true},
        // The same where the one file that was nobody's is in place already:
        // a mixed set that nobody here may complete; the owner's save makes
        // it whole.
        {"nobody's commit cut short over a set of mixed owners",
         [&](uid_t, std::vector<std::string>& names) {
             names = PlantCommit(1, true);
             EXPECT_LT(Which(OnDisk()), 0);
             return std::vector<std::string>{};
         },
         "Path/File access error", -1, true},
        // The owner's own save cut short under a random journal name (both
        // fixed names held by nobody) whose random part begins with "u".
        {"the owner's cut-short commit under a random name that begins with u",
         [&](uid_t owner, std::vector<std::string>& names) {
             names = {first, first + "-u" + std::to_string(owner)};
             for (const std::string& name : names) PutBytes(name, "");
             GiveToNobody(names);
             KilledSaveAs(owner, 1, 2, "1e");
             bool found = false;
             for (const std::string& name : testing::DirectoryEntries()) {
                 if (name.starts_with(first + "-u") && name.size() == first.size() + 13) found = true;
             }
             EXPECT_TRUE(found) << "the pinned random part begins with u";
             names.clear();
             return std::vector<std::string>{};
         },
         "LEVEL LOADED!", 1, true},
    };
    for (const uid_t owner : {kRoot, uid_t{1000}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (owner == kRoot ? ", root's folder" : ", the folder of uid 1000"));
            Empty();
            ASSERT_EQ(::chown(".", owner, owner), 0);
            PutSet(0);
            for (const char* f : kSet) ASSERT_EQ(::lchown(f, owner, owner), 0);
            std::vector<std::string> names;
            const std::vector<std::string> locked = c.plant(owner, names);
            for (const std::string& name : names) {
                if (!std::filesystem::exists(name)) PutBytes(name, "");
            }
            GiveToNobody(names);
            std::map<std::string, std::string> planted;
            for (const std::string& name : testing::DirectoryEntries()) {
                struct stat st {};
                ::lstat(name.c_str(), &st);
                if (st.st_uid == kNobody && name.find(".tilepad-") != std::string::npos) planted[name] = FileBytes(name);
            }
            const LockHolder holder(kNobody, locked);

            // A wait for another program's lock takes 2 s; none may happen.
            const auto noWait = std::chrono::milliseconds(1900);
            auto start = Clock::now();
            const Replayed load = ReplayAs(owner, testing::LoadUntilWait("level1"));
            EXPECT_LT(Clock::now() - start, noWait) << "the load waited";
            EXPECT_EQ(load.row6, Padded(c.load));
            if (c.loaded >= 0) {
                EXPECT_EQ(WhichState(load.state), c.loaded);
            }
            start = Clock::now();
            const Replayed save = ReplayAs(owner, kLevelKeys[2] + testing::SaveUntilWait("level1"));
            EXPECT_LT(Clock::now() - start, noWait) << "the save waited";
            EXPECT_EQ(save.row6, Padded("SAVED!"));
            EXPECT_EQ(Which(OnDisk()), 2);
            for (const char* f : kSet) {
                struct stat st {};
                ::lstat(f, &st);
                EXPECT_EQ(st.st_uid, owner) << f << " is not the folder owner's";
            }
            std::size_t stillThere = 0;
            for (const auto& [name, bytes] : planted) {
                if (std::filesystem::exists(name) && FileBytes(name) == bytes) ++stillThere;
            }
            EXPECT_EQ(stillThere, c.journalLeft ? planted.size() : 0) << "what is nobody's stays as it was";
            const Replayed again = ReplayAs(owner, testing::LoadUntilWait("level1"));
            EXPECT_EQ(again.row6, Padded("LEVEL LOADED!"));
            EXPECT_EQ(WhichState(again.state), 2);
        }
    }
}

}  // namespace
}  // namespace tilepad
