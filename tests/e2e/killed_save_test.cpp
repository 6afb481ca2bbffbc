// A save killed with SIGKILL at random moments: the editor's own process
// (tilepad-replay, the real editor on the headless host) saves a level over
// and over, each save different from the one before, and is killed a random
// time after its first save began. Whatever the moment, the set that the
// editor's next load sees is wholly one of the two levels, and no temporary
// is left for the next save to trip on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>

#include "editor/state.h"
#include "support/run_script.h"

namespace tilepad {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::RunResult;
using testing::RunScript;

constexpr int kKills = 200;

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using SetBytes = std::array<std::string, 3>;

SetBytes ReadSet(const fs::path& dir) {
    return {Bytes(dir / "LEVEL1.DAT"), Bytes(dir / "LEVEL1.PNT"), Bytes(dir / "LEVEL1.ENE")};
}

std::set<std::string> Entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

bool HasEntryEndingIn(const std::set<std::string>& names, const std::string& suffix) {
    for (const std::string& n : names) {
        if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0) return true;
    }
    return false;
}

std::string Taps(const char* key, int times = 1) {
    std::string keys;
    for (int i = 0; i < times; ++i) keys += std::string("tap ") + key + "\nidle 1\n";
    return keys;
}
const std::string kSpace = "idle 3\npress Space\nidle 3\nrelease Space\nidle 3\n";
const std::string kEndWait = "press Enter\nrelease Enter\nidle 3\n";
const std::string kSave = "tap s\nidle 1\ntype level1\ntap Enter\nidle 3\n";

// Two levels that differ in all three files, each reached from the other by
// the same keys with the cursor at (1, 1): level A has a present at (1, 1),
// an enemy at (2, 1) and ground at (3, 1); level B only ground at (3, 2).
const std::string kToA = Taps("p") + Taps("Right") + Taps("e") + Taps("Right") + kSpace + Taps("Left", 2);
const std::string kToB = Taps("p") + Taps("Right") + Taps("e") + Taps("Right") + Taps("Down") + kSpace + Taps("Up") +
                         Taps("Left", 2);

// Saves A, B, A, ... (or B, A, B, ... when startWithB) until the script ends.
std::string SaverScript(bool startWithB, int saves) {
    std::string script = startWithB ? kToA : "";
    bool nextIsA = !startWithB;
    for (int i = 0; i < saves; ++i) {
        script += (nextIsA ? kToA : kToB) + kSave + kEndWait;
        nextIsA = !nextIsA;
    }
    return script;
}

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

pid_t StartReplay(const fs::path& dir, const fs::path& script) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, STDIN_FILENO);
        ::dup2(devnull, STDOUT_FILENO);
        ::dup2(devnull, STDERR_FILENO);
        ::execl(TILEPAD_REPLAY, TILEPAD_REPLAY, script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

int Reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits until an entry of the watched folder whose name starts with prefix
// is created ("." for the set's journal, taken as the save begins) or, with
// written set, written to (the journal's name for the commit: it names each
// of the three temporaries as it is made, then the commit).
constexpr int kJournalWritesBeforeCommit = 3;
// Events read but not looked at yet: one read gives many, and the next wait
// starts with the rest.
std::string pendingEvents;

// Forgets every event so far, read or not.
void DrainEvents(int inotify) {
    alignas(inotify_event) char buffer[4096];
    while (::read(inotify, buffer, sizeof buffer) > 0) {
    }
    pendingEvents.clear();
}

bool WaitForEntry(int inotify, const std::string& prefix, bool written, std::chrono::milliseconds timeout) {
    int writesLeft = written ? kJournalWritesBeforeCommit : 0;
    const auto end = Clock::now() + timeout;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        while (pendingEvents.size() >= sizeof(inotify_event)) {
            inotify_event event{};
            std::memcpy(&event, pendingEvents.data(), sizeof event);
            const std::string name = event.len > 0 ? pendingEvents.substr(sizeof event, event.len).c_str() : "";
            pendingEvents.erase(0, sizeof event + event.len);
            if ((event.mask & (written ? IN_MODIFY : IN_CREATE)) && name.rfind(prefix, 0) == 0 && !name.empty() &&
                writesLeft-- == 0) {
                return true;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{inotify, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        const ssize_t n = ::read(inotify, buffer, sizeof buffer);
        if (n > 0) pendingEvents.append(buffer, static_cast<std::size_t>(n));
    }
}

const std::string kJournal = ".LEVEL1.tilepad-commit";

struct Level {
    SetBytes files;
    tilepad::Level loaded;  // the level after loading the files
};

class KilledSave : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::current_path();
        char pattern[] = "/tmp/tilepad-kill-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        work_ = root_ / "work";
        fs::create_directories(work_);
        // Each level as the editor writes it and as it loads it back.
        for (int i = 0; i < 2; ++i) {
            const fs::path dir = root_ / (i == 0 ? "A" : "B");
            fs::create_directories(dir);
            fs::current_path(dir);
            const RunResult saved = RunScript(kToA + (i == 0 ? "" : kToB) + kSave);
            ASSERT_EQ(saved.Row(6).substr(0, 6), "SAVED!");
            levels_[i].files = ReadSet(dir);
            RunScript("tap l\nidle 1\ntype y\ntap Enter\ntype level1\ntap Enter\nidle 3\n" + kEndWait);
            levels_[i].loaded = editor;
        }
        ASSERT_NE(levels_[0].files[0], levels_[1].files[0]);
        ASSERT_NE(levels_[0].files[1], levels_[1].files[1]);
        ASSERT_NE(levels_[0].files[2], levels_[1].files[2]);
        fs::current_path(home_);
    }
    void TearDown() override {
        fs::current_path(home_);
        fs::remove_all(root_);
    }

    // Which level the bytes are wholly, or -1.
    int WhichLevel(const SetBytes& files) const {
        for (int i = 0; i < 2; ++i) {
            if (files == levels_[i].files) return i;
        }
        return -1;
    }

    void PutSet(int level) {
        WriteText(work_ / "LEVEL1.DAT", levels_[level].files[0]);
        WriteText(work_ / "LEVEL1.PNT", levels_[level].files[1]);
        WriteText(work_ / "LEVEL1.ENE", levels_[level].files[2]);
    }

    fs::path home_, root_, work_;
    std::array<Level, 2> levels_;
};

TEST_F(KilledSave, TheNextLoadSeesOneWholeSetAndTheNextSaveIsClean) {
    const fs::path scripts = root_ / "scripts";
    fs::create_directories(scripts);
    constexpr int kSaves = 40;
    const fs::path startA = scripts / "a.keys", startB = scripts / "b.keys";
    WriteText(startA, SaverScript(false, kSaves));
    WriteText(startB, SaverScript(true, kSaves));

    // How long one save and its commit take here, from a whole run.
    PutSet(1);
    const int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(inotify, 0);
    int watch = ::inotify_add_watch(inotify, work_.c_str(), IN_CREATE | IN_MODIFY);
    ASSERT_GE(watch, 0);
    const pid_t calibration = StartReplay(work_, startA);
    ASSERT_TRUE(WaitForEntry(inotify, ".", false, std::chrono::seconds(10)));
    const auto firstSave = Clock::now();
    ASSERT_TRUE(WaitForEntry(inotify, kJournal, true, std::chrono::seconds(10)));
    const auto staged = Clock::now() - firstSave;
    ASSERT_EQ(Reap(calibration), 0);
    const auto perSave = (Clock::now() - firstSave) / kSaves;
    ::inotify_rm_watch(inotify, watch);
    ASSERT_EQ(WhichLevel(ReadSet(work_)), kSaves % 2 == 0 ? 1 : 0);
    // Half the kills spread evenly over the first two saves from the first
    // save's start, half over the commit of the first save, from the
    // journal's writing to about when the next save begins.
    const auto saveSpread = std::chrono::duration_cast<std::chrono::nanoseconds>(2 * perSave);
    // The first save's staging can outlast the average save (a slow first
    // round, the sanitizers): the commit's window is then a quarter save.
    const auto commitSpread =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(perSave - staged, perSave / 4));
    ASSERT_GT(commitSpread.count(), 0);

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<long long> saveDelay(0, saveSpread.count()), commitDelay(0, commitSpread.count());
    std::cout << "one save takes " << std::chrono::duration_cast<std::chrono::microseconds>(perSave).count()
              << " us, its commit about " << commitSpread.count() / 1000 << " us; seed " << seed << "\n";

    struct Counts {
        int rawWhole = 0, rawMixed = 0, mixedWithJournal = 0, journalLeft = 0, temporariesLeft = 0, finished = 0;
        int changed = 0;
    } counts;
    int onDisk = WhichLevel(ReadSet(work_));
    const auto started = Clock::now();
    for (int kill = 0; kill < kKills && !HasFailure(); ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill) + ", seed " + std::to_string(seed));
        const bool inCommit = kill % 2 == 1;
        watch = ::inotify_add_watch(inotify, work_.c_str(), IN_CREATE | IN_MODIFY);
        ASSERT_GE(watch, 0);
        // The first save writes the level that is not on disk.
        DrainEvents(inotify);
        const pid_t saver = StartReplay(work_, onDisk == 0 ? startB : startA);
        ASSERT_TRUE(WaitForEntry(inotify, inCommit ? kJournal : ".", inCommit, std::chrono::seconds(10)));
        const auto until =
            Clock::now() + std::chrono::nanoseconds(inCommit ? commitDelay(random) : saveDelay(random));
        while (Clock::now() < until) {
        }
        ::kill(saver, SIGKILL);
        const int code = Reap(saver);
        ::inotify_rm_watch(inotify, watch);
        if (code == 0) ++counts.finished;  // every save done before the kill came
        else EXPECT_EQ(code, 128 + SIGKILL);

        // The raw disk before anything opens the set again.
        const std::set<std::string> raw = Entries(work_);
        const bool journal = HasEntryEndingIn(raw, ".tilepad-commit");
        if (journal) ++counts.journalLeft;
        if (HasEntryEndingIn(raw, ".tilepad-new")) ++counts.temporariesLeft;
        if (WhichLevel(ReadSet(work_)) >= 0) {
            ++counts.rawWhole;
        } else {
            ++counts.rawMixed;
            if (journal) ++counts.mixedWithJournal;
            EXPECT_TRUE(journal) << "a mixed set with no journal to complete it";
        }

        // The editor's next load, then its next save of what it loaded.
        fs::current_path(work_);
        const RunResult run = RunScript("tap l\nidle 1\ntype y\ntap Enter\ntype level1\ntap Enter\nidle 3\n" + kEndWait +
                                        kSave);
        fs::current_path(home_);
        EXPECT_EQ(run.stdoutText, "");
        EXPECT_EQ(run.Row(6).substr(0, 6), "SAVED!") << "the next save: [" << run.Row(6) << "]";
        const int loaded = WhichLevel(ReadSet(work_));
        ASSERT_GE(loaded, 0) << "the set is not wholly one level after the next load and save";
        EXPECT_EQ(editor.levelGrid, levels_[loaded].loaded.levelGrid) << "the load did not see one whole set";
        EXPECT_EQ(editor.presentsPlaced, levels_[loaded].loaded.presentsPlaced);
        EXPECT_EQ(editor.enemiesPlaced, levels_[loaded].loaded.enemiesPlaced);
        EXPECT_EQ(Entries(work_), (std::set<std::string>{"LEVEL1.DAT", "LEVEL1.ENE", "LEVEL1.PNT"}))
            << "temporaries or a journal left after the next save";
        if (loaded != onDisk) ++counts.changed;
        onDisk = loaded;
    }
    ::close(inotify);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::cout << kKills << " kills in " << seconds << " s: raw set whole " << counts.rawWhole << ", mixed "
              << counts.rawMixed << " (" << counts.mixedWithJournal << " with the journal that completes them); "
              << "journal left " << counts.journalLeft << ", temporaries left " << counts.temporariesLeft
              << "; the new level on disk after " << counts.changed << ", saver done before the kill "
              << counts.finished << "\n";
    RecordProperty("raw_mixed", counts.rawMixed);
    RecordProperty("journal_left", counts.journalLeft);
    RecordProperty("temporaries_left", counts.temporariesLeft);
}

}  // namespace
}  // namespace tilepad
