// A level folder as a designer's machine has it, through the real editor's
// save and load screens: level files linked into the game's folder, FIFOs,
// devices and huge files at a level file's name, journals and links planted
// by someone else, a commit cut short in a folder that cannot be written.
// Every case ends within a time bound, with its message or its success, and
// leaves what is not the set's as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "editor/state.h"
#include "support/child_process.h"
#include "support/commit_journal.h"
#include "support/file_bytes.h"
#include "support/level_keys.h"
#include "support/run_script.h"
#include "support/scratch_dir.h"

namespace tilepad {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::FileBytes;
using testing::Keys;
using testing::PutBytes;
using testing::RunResult;
using testing::RunScript;

// What each entry below dir is, without reading what could block or is huge.
std::map<std::string, std::string> Snapshot(const fs::path& dir = ".") {
    // Keys are paths relative to dir and values describe the entries, so two snapshots are equal
    // only when the same names hold the same kinds, link targets and small-file bytes. Owners and
    // modes are not recorded.
    std::map<std::string, std::string> seen;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().lexically_relative(dir).string();
        // symlink_status looks at the entry itself, so a link to /dev/zero is noted by its target
        // and never opened.
        const fs::file_status st = fs::symlink_status(entry.path());
        if (fs::is_symlink(st)) {
            seen[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_regular_file(st)) {
            const auto size = fs::file_size(entry.path());
            // Above 1 MiB the size alone is kept: the sparse file becomes "big file of
            // 2147483648", and a change to its bytes that kept the size would not show.
            seen[name] = size > (1u << 20) ? "big file of " + std::to_string(size) : FileBytes(entry.path());
        } else {
            // Folders, FIFOs and sockets are told apart by type number only; opening a FIFO for
            // reading could block with no writer.
            seen[name] = "kind " + std::to_string(static_cast<int>(st.type()));
        }
    }
    return seen;
}

// Text must fit the 40 columns. A longer one would make the unsigned subtraction wrap and the
// string constructor throw.
std::string Padded(const std::string& text) { return text + std::string(40 - text.size(), ' '); }

// Two levels that differ in all three files.
const std::string kLevelA = Keys().At(2, 12).Ground().At(2, 11).Put("p").At(3, 12).Ground().At(3, 11).Put("e").Text();
// The cursor ends at column 5 here, which the cursor check after a failed load counts on.
const std::string kLevelB = Keys().At(5, 10).Ground().At(5, 9).Put("b").Text();

// A run of the editor that must end within bound, with result on row 6.
RunResult Timed(const std::string& script, const std::string& result, std::chrono::milliseconds bound = 1000ms) {
    // The time is compared once RunScript has returned, so the bound judges a finished run and
    // does not interrupt one that hangs.
    const auto start = Clock::now();
    RunResult run = RunScript(script);
    const auto took = Clock::now() - start;
    EXPECT_LT(took, bound) << "took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    // The message must be the whole row: padding to 40 columns makes left-over text behind it fail
    // too.
    EXPECT_EQ(run.Row(6), Padded(result));
    EXPECT_EQ(run.stdoutText, "");
    return run;
}

class SharedFolder : public testing::ScratchDirectoryTest {
protected:
    SharedFolder() : ScratchDirectoryTest("tilepad-shared-") {}
    void SetUp() override {
        ScratchDirectoryTest::SetUp();
        // Each level's files as the editor writes them, and the level a load
        // of them gives.
        for (const auto& [keys, level] : {std::pair{&kLevelA, &a_}, std::pair{&kLevelB, &b_}}) {
            // A folder of its own for each level keeps the first level's files from meeting the
            // second's save.
            fs::create_directory("made");
            ASSERT_EQ(::chdir("made"), 0);
            RunScript(*keys + testing::SaveKeys("level1"));
            RunScript(testing::LoadKeys("level1"));
            // The state is copied after a load and not after the building, because Loaded compares
            // later loads with it and a load need not restore everything the building left, such
            // as the cursor.
            level->state = editor;
            for (std::size_t f = 0; f < 3; ++f) level->files[f] = FileBytes(kSet[f]);
            ASSERT_EQ(::chdir(".."), 0);
            fs::remove_all("made");
        }
        // The tests run one level below the scratch folder, so "../outside.txt" and "../game" lie
        // outside the level folder yet are still cleaned up with it and seen by Snapshot("..").
        fs::create_directory("work");
        ASSERT_EQ(::chdir("work"), 0);
    }

    // Inside the fixture this name hides the editor's own Level. files[f] holds the bytes of the
    // file named kSet[f], so both arrays must keep one order.
    struct Level {
        EditorState state;
        std::array<std::string, 3> files;
    };
    // The ground file has to stay first: PutPendingCommit treats index 0 as the file whose rename
    // is already done.
    static constexpr std::array<const char*, 3> kSet = {"LEVEL1.DAT", "LEVEL1.PNT", "LEVEL1.ENE"};

    void PutSet(const Level& level, const fs::path& dir = ".") {
        for (std::size_t f = 0; f < 3; ++f) PutBytes(dir / kSet[f], level.files[f]);
    }
    bool Holds(const Level& level, const fs::path& dir = ".") {
        for (std::size_t f = 0; f < 3; ++f) {
            if (FileBytes(dir / kSet[f]) != level.files[f]) return false;
        }
        return true;
    }
    // Only the grid and the three counts are compared. Callers mostly build the other level first,
    // so a load that did nothing would not pass as a success.
    static bool Loaded(const Level& level) {
        return editor.levelGrid == level.state.levelGrid && editor.presentsPlaced == level.state.presentsPlaced &&
               editor.bonusesPlaced == level.state.bonusesPlaced && editor.enemiesPlaced == level.state.enemiesPlaced;
    }
    // A commit of level cut short after the ground file's rename, over a.
    void PutPendingCommit(const Level& level, bool journalComplete) {
        // The old set goes down first and the journal describes the new one. With a complete
        // journal LEVEL1.DAT already has the new bytes and two temporaries remain; with an
        // incomplete one all three files are old and all three temporaries are there.
        PutSet(a_);
        std::vector<testing::JournalFile> files;
        for (std::size_t f = 0; f < 3; ++f) files.push_back({kSet[f], level.files[f]});
        PutBytes(".LEVEL1.tilepad-commit", testing::CommitJournal(files, journalComplete));
        if (journalComplete) PutBytes(kSet[0], level.files[0]);
        // A rename uses up its temporary, so the ground file has none once its rename is done and
        // the loop starts at 1.
        for (std::size_t f = journalComplete ? 1 : 0; f < 3; ++f) PutBytes(testing::TempOf(kSet[f]), level.files[f]);
    }

    Level a_, b_;
};

void MakeSocket(const char* path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    // bind creates the socket's file, and that file stays after the descriptor is closed, which is
    // all the case needs.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// For each odd LEVEL1.DAT, a load must report its message and change nothing, the editor must
// carry on with its level, and a save must either refuse without a trace or replace the file.
TEST_F(SharedFolder, ALevelFileThatIsNoRegularFileGivesItsMessageAtOnce) {
    const struct {
        const char* what;
        std::function<void()> make;
        const char* load;  // the load's message
        const char* save;  // the save's
    } cases[] = {
        {"a FIFO", [] { ASSERT_EQ(::mkfifo("LEVEL1.DAT", 0644), 0); }, "Path/File access error",
         "Path/File access error"},
        {"a link to /dev/zero", [] { fs::create_symlink("/dev/zero", "LEVEL1.DAT"); }, "Path/File access error",
         "Path/File access error"},
        {"a socket", [] { MakeSocket("LEVEL1.DAT"); }, "Path/File access error", "Path/File access error"},
        // Reading stops long before its end; a save replaces it.
        {"a sparse 2 GB file",
         [] {
             PutBytes("LEVEL1.DAT", "");
             // truncate sets the length without writing data, so the file takes almost no disk
             // space. The LL keeps the shift to 2147483648 from overflowing an int.
             ASSERT_EQ(::truncate("LEVEL1.DAT", 2LL << 30), 0);
         },
         "Input past end of file", "SAVED!"},
        {"64 MB of blanks", [] { PutBytes("LEVEL1.DAT", std::string(64 << 20, ' ')); }, "Input past end of file",
         "SAVED!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PutSet(a_);
        // The name has to be free first, since mkfifo, symlink creation and bind all fail on an
        // existing one.
        fs::remove("LEVEL1.DAT");
        c.make();
        PutBytes("../outside.txt", "outside");
        // Taken after the odd file is made, so that file itself must also survive the load, and a
        // refused save, unchanged.
        const auto before = Snapshot("..");
        Timed(kLevelB + testing::LoadUntilWait("level1"), c.load);
        EXPECT_EQ(Snapshot(".."), before);
        const RunResult back = RunScript(kLevelB + testing::LoadKeys("level1") + "tap Right\nidle 3\n");
        EXPECT_EQ(back.exitCode, 0);
        EXPECT_EQ(editor.running, 1) << "back in the editor, which goes on";
        // Level B leaves the cursor at column 5 and Right moves it to 6. A load that had gone
        // through would have put it at column 1, giving 2.
        EXPECT_EQ(editor.cursor.x, 6) << "the level built before, moved on";
        Timed(kLevelB + testing::SaveUntilWait("level1"), c.save);
        if (std::string(c.save) == "SAVED!") {
            EXPECT_TRUE(Holds(b_));
        } else {
            EXPECT_EQ(Snapshot(".."), before);
        }
        // This also takes away the FIFO or link itself, never a link's target. Left in place, the
        // FIFO could block the next round's PutSet when it opens the name for writing.
        for (const char* f : kSet) fs::remove(f);
    }
}

TEST_F(SharedFolder, LinkedLevelFilesStayLinksAndTheGamesFolderGetsTheNewSet) {
    fs::create_directory("../game");
    PutSet(a_, "../game");
    // The absolute link below needs a full path; a relative target is instead resolved from the
    // folder the link is in.
    const fs::path game = fs::canonical("../game");
    // A relative link, an absolute one, and one whose file is not there yet.
    fs::create_symlink("../game/LEVEL1.DAT", "LEVEL1.DAT");
    fs::create_symlink(game / "LEVEL1.PNT", "LEVEL1.PNT");
    fs::remove("../game/LEVEL1.ENE");
    fs::create_symlink("../game/LEVEL1.ENE", "LEVEL1.ENE");
    // The snapshot holds each link's target text, so a save that put a regular file in a link's
    // place would differ.
    const auto links = Snapshot();

    Timed(kLevelB + testing::SaveUntilWait("level1"), "SAVED!");
    EXPECT_EQ(Snapshot(), links) << "the links are as they were";
    EXPECT_TRUE(Holds(b_, "../game"));
    // Exactly three names: the missing LEVEL1.ENE was made at its link's target, and no temporary
    // or journal stayed in the game's folder.
    EXPECT_EQ(testing::DirectoryEntries("../game"), (std::set<std::string>{"LEVEL1.DAT", "LEVEL1.PNT", "LEVEL1.ENE"}));
    Timed(kLevelA + testing::LoadUntilWait("level1"), "LEVEL LOADED!");
    EXPECT_TRUE(Loaded(b_));

    // A hard link is split: the other name keeps the old bytes.
    ASSERT_EQ(::link("../game/LEVEL1.DAT", "../game/COPY.DAT"), 0);
    Timed(kLevelA + testing::SaveUntilWait("level1"), "SAVED!");
    EXPECT_TRUE(Holds(a_, "../game"));
    // The copy was linked after level B's save, so it must still hold B's ground file while
    // LEVEL1.DAT now holds A's.
    EXPECT_EQ(FileBytes("../game/COPY.DAT"), b_.files[0]);
}

// Each case plants something where a commit keeps its journal or temporaries, then requires a load
// of the old set and a save of a new one to work as if it were not there.
TEST_F(SharedFolder, PlantedJournalsAndLinksAreLeftAloneAndNeverStopASaveOrALoad) {
    using testing::TempOf;
    const std::string journal = ".LEVEL1.tilepad-commit";
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a journal that names another file", [&] {
             // Were this journal obeyed, victim.txt would end up reading "replaced" and the
             // snapshot would differ.
             PutBytes("victim.txt", "the victim");
             PutBytes(TempOf("victim.txt"), "replaced");
             std::string text = testing::CommitJournal({{"victim.txt", "replaced"}});
             PutBytes(journal, text);
         }},
        {"a journal with a path", [&] {
             std::string text = testing::CommitJournal({{"LEVEL1.DAT", "replaced"}});
             const std::string temp = TempOf("LEVEL1.DAT");
             // Every mention of the temporary's name becomes a path out of the folder. The search
             // restarts from the beginning each time and ends because the new text does not
             // contain the name looked for.
             for (std::size_t at; (at = text.find(temp)) != std::string::npos;) text.replace(at, temp.size(), "../outside.txt");
             PutBytes(journal, text);
         }},
        {"a FIFO as the journal", [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0644), 0); }},
        {"a link to /dev/zero as the journal", [&] { fs::create_symlink("/dev/zero", journal); }},
        {"a 64 MB journal", [&] { PutBytes(journal, std::string(64 << 20, '\0')); }},
        {"a link out of the folder as the journal", [&] { fs::create_symlink("../outside.txt", journal); }},
        {"a link out of the folder as a temporary", [&] { fs::create_symlink("../outside.txt", TempOf(kSet[0])); }},
        {"a FIFO as a temporary", [&] { ASSERT_EQ(::mkfifo(TempOf(kSet[1]).c_str(), 0644), 0); }},
        {"a journal of another set", [&] {
             // A pending commit of OTHER is no business of LEVEL1's load or save, so its journal
             // and temporary must both remain.
             PutBytes(".OTHER.tilepad-commit", testing::CommitJournal({{"OTHER.DAT", "x"}}));
             PutBytes(TempOf("OTHER.DAT"), "x");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<fs::path> left;
        // Paths are collected before anything is removed, as changing a folder during iteration
        // leaves it unspecified which entries are still visited.
        for (const auto& entry : fs::directory_iterator(".")) left.push_back(entry.path());
        for (const fs::path& path : left) fs::remove(path);
        PutSet(a_);
        PutBytes("../outside.txt", "outside");
        c.plant();
        auto planted = Snapshot("..");
        Timed(kLevelB + testing::LoadUntilWait("level1"), "LEVEL LOADED!");
        EXPECT_TRUE(Loaded(a_));
        EXPECT_EQ(Snapshot(".."), planted);

        Timed(kLevelB + testing::SaveUntilWait("level1"), "SAVED!");
        EXPECT_TRUE(Holds(b_));
        // Snapshot("..") names entries from the parent folder, hence the "work/" prefix. Just
        // these three entries may change; the planted ones keep their recorded values.
        for (std::size_t f = 0; f < 3; ++f) planted["work/" + std::string(kSet[f])] = b_.files[f];
        EXPECT_EQ(Snapshot(".."), planted) << "only the set changed, nothing of the save is left";
        Timed(kLevelA + testing::LoadUntilWait("level1"), "LEVEL LOADED!");
        EXPECT_TRUE(Loaded(b_));
    }
}

TEST_F(SharedFolder, AFolderThatCannotBeWrittenLoadsTheSetItsPendingCommitDescribes) {
    // Cut short after the renames began, the journal decides for the new
    // set; cut short before them, the old set stands.
    for (const bool renamesBegan : {true, false}) {
        SCOPED_TRACE(renamesBegan ? "renames began" : "cut short before the renames");
        const Level& expected = renamesBegan ? b_ : a_;
        fs::create_directory("ro");
        // The mount is made in a child with its own mounts, so it vanishes with the child and the
        // parent's "ro" stays an empty folder. The chdir must follow the mount, or the child would
        // stand in the folder underneath it.
        const int mounted = testing::InChild(
            [] {
                return testing::PrivateMounts() && ::mount("tmpfs", "ro", "tmpfs", 0, "size=256k") == 0 &&
                       ::chdir("ro") == 0;
            },
            testing::kNoMount, [&] {
                // The files are written while the mount still allows it; only then is it remounted
                // read-only.
                PutPendingCommit(b_, renamesBegan);
                ASSERT_EQ(::mount(nullptr, ".", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
                const auto before = Snapshot();
                Timed(testing::LoadUntilWait("level1"), "LEVEL LOADED!");
                EXPECT_TRUE(Loaded(expected));
                EXPECT_EQ(Snapshot(), before) << "nothing written";
                Timed(testing::SaveUntilWait("level1"), "Permission denied");
            });
        // A skip returns from the whole test, so the part below for another user's folder is not
        // run either.
        if (mounted == testing::kNoMount) GTEST_SKIP() << "mounting is not allowed here";
        EXPECT_EQ(mounted, 0);
        // The folder must be gone before the final check that only the set's three names are left.
        fs::remove_all("ro");

        // Another user's folder: its owner's journal is read, never changed.
        PutPendingCommit(b_, renamesBegan);
        // Others may list and read the folder but not create, rename or remove in it, so as nobody
        // the load works and the save fails.
        ASSERT_EQ(::chmod(".", 0755), 0);
        const auto before = Snapshot();
        // The change of user happens in the child alone; the parent keeps its rights and can
        // complete the commit afterwards.
        const int asNobody = testing::InChild(testing::BecomeNobody, testing::kNoUser, [&] {
            Timed(testing::LoadUntilWait("level1"), "LEVEL LOADED!");
            EXPECT_TRUE(Loaded(expected));
            Timed(testing::SaveUntilWait("level1"), "Path/File access error");
        });
        if (asNobody == testing::kNoUser) GTEST_SKIP() << "cannot become nobody here";
        EXPECT_EQ(asNobody, 0);
        EXPECT_EQ(Snapshot(), before) << "nothing written";
        // Its owner's next open completes it.
        Timed(testing::LoadUntilWait("level1"), "LEVEL LOADED!");
        EXPECT_TRUE(Loaded(expected));
        EXPECT_TRUE(Holds(expected));
        // Journal and temporaries are gone in both rounds, whether the commit was carried through
        // to level B or dropped in favour of level A.
        EXPECT_EQ(testing::DirectoryEntries(), (std::set<std::string>{kSet.begin(), kSet.end()}));
        for (const char* f : kSet) fs::remove(f);
    }
}

TEST_F(SharedFolder, InASharedFolderAnotherUsersFilesAtTheSetsNamesStopNothing) {
    // A sticky folder everyone may write to; someone else (uid 4242) left a
    // journal and temporaries at the set's names, which nobody else can remove.
    PutSet(a_);
    ASSERT_EQ(::chmod(".", 01777), 0);
    // In a sticky folder an ordinary user can replace only files they own, so the set itself is
    // given to 65534 while the planted files go to 4242.
    for (const char* f : kSet) ASSERT_EQ(::chown(f, 65534, 65534), 0);
    PutBytes(".LEVEL1.tilepad-commit", testing::CommitJournal({{"LEVEL1.DAT", "planted"}}));
    PutBytes(testing::TempOf("LEVEL1.DAT"), "planted");
    PutBytes(testing::TempOf("LEVEL1.PNT"), "planted");
    // The s suffix makes the first element a std::string like the others; a braced list of mixed
    // types could not be deduced for the loop.
    for (const std::string& f : {".LEVEL1.tilepad-commit"s, testing::TempOf("LEVEL1.DAT"), testing::TempOf("LEVEL1.PNT")}) {
        ASSERT_EQ(::chown(f.c_str(), 4242, 4242), 0);
    }
    auto planted = Snapshot();
    const int code = testing::InChild(testing::BecomeNobody, testing::kNoUser, [&] {
        Timed(kLevelB + testing::LoadUntilWait("level1"), "LEVEL LOADED!");
        // A load that believed the planted journal would take "planted" as the ground file instead
        // of level A's.
        EXPECT_TRUE(Loaded(a_));
        Timed(kLevelB + testing::SaveUntilWait("level1"), "SAVED!");
        EXPECT_TRUE(Holds(b_));
        Timed(testing::LoadUntilWait("level1"), "LEVEL LOADED!");
        EXPECT_TRUE(Loaded(b_));
    });
    if (code == testing::kNoUser) GTEST_SKIP() << "cannot become nobody here";
    EXPECT_EQ(code, 0);
    // After the save only the set's bytes may differ: the planted journal and temporaries stay,
    // and no temporary of the save's own is left beside them.
    for (std::size_t f = 0; f < 3; ++f) planted[kSet[f]] = b_.files[f];
    EXPECT_EQ(Snapshot(), planted);
}

}  // namespace
}  // namespace tilepad
