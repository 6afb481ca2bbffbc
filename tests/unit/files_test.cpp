// Text files of numbers on channels: the bytes written, the item rules when
// reading, channel errors, real host failures and staged (all-at-once) output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "files/files.h"
#include "support/commit_journal.h"
#include "support/error_of.h"

namespace tilepad {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using testing::ErrorOf;

// Exit codes of a child that could not set itself up.
constexpr int kNoUser = 201;
constexpr int kNoMount = 202;
constexpr int kUnexpected = 203;

// Runs call in a forked child (after setup, which returns false when it
// cannot be done) and gives its error number, 0 when it did not fail.
int InChild(const std::function<bool()>& setup, int setupFailure, const std::function<void()>& call) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!setup()) ::_exit(setupFailure);
        int code = 0;
        try {
            call();
        } catch (const ServiceError& e) {
            code = e.Number();
        } catch (...) {
            code = kUnexpected;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : kUnexpected;
}

bool BecomeNobody() {
    return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0 && ::geteuid() != 0;
}

bool PrivateMounts() {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tilepad-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        back_ = ::open(".", O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(::chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        DiscardStagedOutputs();
        try {
            CloseAllChannels();
        } catch (const ServiceError&) {
        }
        if (back_ >= 0) {
            EXPECT_EQ(::fchdir(back_), 0);
            ::close(back_);
        }
        fs::remove_all(dir_);
    }
    static std::string Content(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::set<std::string> Entries(const std::string& dir = ".") {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
        return names;
    }
    static void WriteFile(const std::string& name, const std::vector<int>& values, int channel = 1) {
        OpenForOutput(name, channel);
        for (int v : values) WriteNumberLine(channel, v);
        CloseFile(channel);
    }
    void SkipUnlessChildCouldSetUp(int code) {
        if (code == kNoUser) GTEST_SKIP() << "cannot drop to the unprivileged user nobody here";
        if (code == kNoMount) GTEST_SKIP() << "no mount privileges here (needs CAP_SYS_ADMIN)";
    }
    std::string dir_;
    int back_ = -1;
};

TEST_F(FilesTest, NumberLinesHaveExactBytes) {
    const struct {
        int value;
        std::string bytes;
    } cases[] = {
        {16, "\x20\x31\x36\x20\x0d\x0a"}, {4080, " 4080 \r\n"}, {0, " 0 \r\n"}, {-5, "-5 \r\n"},
        {-32768, "-32768 \r\n"}, {32767, " 32767 \r\n"}, {-1, "-1 \r\n"},
    };
    for (const auto& c : cases) {
        WriteFile("N.DAT", {c.value});
        EXPECT_EQ(Content("N.DAT"), c.bytes) << c.value;
    }
    // Nothing at the open or the close; many lines go out whole, in order.
    WriteFile("E.DAT", {});
    EXPECT_EQ(Content("E.DAT"), "");
    std::vector<int> many;
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        many.push_back(i * 8 - 12000);
        expected += i * 8 - 12000 < 0 ? '-' : ' ';
        expected += std::to_string(std::abs(i * 8 - 12000));
        expected += " \r\n";
    }
    WriteFile("M.DAT", many);
    EXPECT_EQ(Content("M.DAT"), expected);
}

TEST_F(FilesTest, ItemRulesWhenReadingBack) {
    const struct {
        std::string bytes;
        std::vector<int> values;  // then error 62, twice
    } cases[] = {
        {" 16 \r\n 4080 \r\n-5 \r\n", {16, 4080, -5}},
        {" 16 ", {16}},
        {"16", {16}},
        {" 16 \r\n\r\n 32 \r\n", {16, 0, 32}},       // the empty line
        {"16,32\r\n", {16, 32}},                      // the comma
        {" 16 \r\n\x1a 32 \r\n", {16}},              // 1Ah ends the data
        {"\x1a 16 \r\n", {}},
        {"16\n32\n", {1632}},                         // LF-only lines
        {"16\r32\r", {16, 32}},                       // CR-only lines
        {"16\n\r32\r\n", {1632}},                     // CR right after LF is dropped
        {"16\r\n\n32\r\n", {16, 32}},                 // LF starting an item
        {"1\0" "6\r\n"s, {16}},                       // NUL dropped
        {"16\t32\r\n", {1632}},                       // a tab stays in the item
        {"16 32 , 48\r\n", {16, 32, 48}},             // blanks, then a comma used up
        {"16   \r32", {16, 32}},                      // CR without LF
        {"16 \r\n\r\n", {16, 0}},
        {",,\r\n", {0, 0, 0}},
        {"", {}},
        {"    ", {}},
        {" \r\n", {0}},
        {"&H10 1E2 -2.5 7x abc\r\n", {16, 100, -2, 7, 0}},
    };
    for (const auto& c : cases) {
        Put("R.DAT", c.bytes);
        OpenForInput("R.DAT", 2);
        for (int v : c.values) EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(ReadNumber(2), v) << c.bytes; }), 0) << c.bytes;
        EXPECT_EQ(ErrorOf([] { ReadNumber(2); }), 62) << c.bytes;
        EXPECT_EQ(ErrorOf([] { ReadNumber(2); }), 62) << c.bytes;
        CloseFile(2);
    }
}

TEST_F(FilesTest, WhatWasWrittenReadsBack) {
    WriteFile("LEVEL1.DAT", {16, 4080, -5, -32768, 32767, 0});
    OpenForInput("level1.dat", 3);
    for (int v : {16, 4080, -5, -32768, 32767, 0}) EXPECT_EQ(ReadNumber(3), v);
    EXPECT_EQ(ErrorOf([] { ReadNumber(3); }), 62);
    CloseFile(3);
}

TEST_F(FilesTest, AtEndSticksEvenWhenTheFileGrows) {
    Put("G.DAT", " 16 \r\n");
    OpenForInput("G.DAT", 1);
    EXPECT_EQ(ReadNumber(1), 16);
    EXPECT_EQ(ErrorOf([] { ReadNumber(1); }), 62);
    std::ofstream("G.DAT", std::ios::binary | std::ios::app) << " 32 \r\n";
    EXPECT_EQ(ErrorOf([] { ReadNumber(1); }), 62);
}

TEST_F(FilesTest, ItemsThatDoNotFitFailWithTheConversionsErrors) {
    Put("O.DAT", " 16 \r\n 40000 \r\n");
    OpenForInput("O.DAT", 1);
    EXPECT_EQ(ReadNumber(1), 16);
    EXPECT_EQ(ErrorOf([] { ReadNumber(1); }), 6);
    CloseFile(1);
    Put("T.DAT", "1.5%\r\n");
    OpenForInput("T.DAT", 1);
    EXPECT_EQ(ErrorOf([] { ReadNumber(1); }), 13);
}

TEST_F(FilesTest, ChannelErrors) {
    Put("A.DAT", " 1 \r\n");
    EXPECT_EQ(ErrorOf([] { WriteNumberLine(1, 5); }), 52);
    EXPECT_EQ(ErrorOf([] { ReadNumber(1); }), 52);
    for (int channel : {0, 256, -1}) {
        EXPECT_EQ(ErrorOf([&] { OpenForInput("A.DAT", channel); }), 52) << channel;
        EXPECT_EQ(ErrorOf([&] { OpenForOutput("B.DAT", channel); }), 52) << channel;
        EXPECT_EQ(ErrorOf([&] { WriteNumberLine(channel, 1); }), 52) << channel;
        EXPECT_EQ(ErrorOf([&] { ReadNumber(channel); }), 52) << channel;
        EXPECT_EQ(ErrorOf([&] { CloseFile(channel); }), 0) << channel;
    }
    EXPECT_FALSE(fs::exists("B.DAT"));
    OpenForInput("A.DAT", 255);
    EXPECT_EQ(ErrorOf([] { WriteNumberLine(255, 1); }), 54);
    EXPECT_EQ(ErrorOf([] { OpenForInput("A.DAT", 255); }), 55);
    EXPECT_EQ(ErrorOf([] { OpenForOutput("C.DAT", 255); }), 55);
    EXPECT_FALSE(fs::exists("C.DAT"));
    CloseFile(255);
    CloseFile(255);  // closed already: nothing happens
    CloseFile(7);    // never opened
    OpenForOutput("A.DAT", 255);  // may be opened again, now for output
    EXPECT_EQ(ErrorOf([] { ReadNumber(255); }), 54);
    CloseFile(255);
    // A failing open leaves the channel closed.
    EXPECT_EQ(ErrorOf([] { OpenForInput("MISSING.DAT", 4); }), 53);
    EXPECT_EQ(ErrorOf([] { ReadNumber(4); }), 52);
}

TEST_F(FilesTest, ReplacePendingCutsTheOldContentOnlyWhenStoringOrClosing) {
    Put("OLD.DAT", " 1 \r\n 2 \r\n 3 \r\n");
    OpenForOutput("OLD.DAT", 1);
    EXPECT_EQ(Content("OLD.DAT"), " 1 \r\n 2 \r\n 3 \r\n");  // not changed by the open
    CloseFile(1);
    EXPECT_EQ(Content("OLD.DAT"), "");
    Put("OLD.DAT", " 1 \r\n 2 \r\n 3 \r\n");
    WriteFile("OLD.DAT", {9});
    EXPECT_EQ(Content("OLD.DAT"), " 9 \r\n");
}

TEST_F(FilesTest, CloseAllChannelsStoresEverything) {
    OpenForOutput("A.DAT", 1);
    WriteNumberLine(1, 1);
    OpenForOutput("B.DAT", 200);
    WriteNumberLine(200, 2);
    CloseAllChannels();
    EXPECT_EQ(Content("A.DAT"), " 1 \r\n");
    EXPECT_EQ(Content("B.DAT"), " 2 \r\n");
    OpenForOutput("A.DAT", 1);  // closed, so it opens again
    CloseFile(1);
}

TEST_F(FilesTest, MissingDirectoriesAndFiles) {
    Put("PLAIN", "x");
    fs::create_directory("D.DAT");
    const struct {
        std::string name;
        int input, output, staged;
    } cases[] = {
        {"MISSING.DAT", 53, 0, 0},
        {"NODIR\\X.DAT", 76, 76, 76},
        {"PLAIN\\X.DAT", 76, 76, 76},     // a file where a directory should be
        {"D.DAT", 75, 75, 75},            // a directory where a file should be
        {"D.DAT\\..\\..", 75, 75, 75},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf([&] { OpenForInput(c.name, 1); }), c.input) << c.name;
        CloseFile(1);
        EXPECT_EQ(ErrorOf([&] { OpenForOutput(c.name, 1); }), c.output) << c.name;
        CloseFile(1);
        EXPECT_EQ(ErrorOf([&] { OpenForStagedOutput(c.name, 1); }), c.staged) << c.name;
        DiscardStagedOutputs();
    }
}

TEST_F(FilesTest, AFullDeviceGivesDiskFull) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    OpenForOutput("\\dev\\full", 1);
    WriteNumberLine(1, 16);
    EXPECT_EQ(ErrorOf([] { CloseFile(1); }), 61);
    EXPECT_EQ(ErrorOf([] { WriteNumberLine(1, 16); }), 52);  // closed all the same
    // A block that fills up fails at the write that stores it.
    OpenForOutput("/DEV/FULL", 1);
    int error = 0;
    for (int i = 0; i < 2000 && error == 0; ++i) error = ErrorOf([] { WriteNumberLine(1, 4080); });
    EXPECT_EQ(error, 61);
    // Nothing of the failed block is stored again at the close.
    EXPECT_EQ(ErrorOf([] { CloseFile(1); }), 0);
}

TEST_F(FilesTest, ASmallFileSystemFillsUp) {
    fs::create_directory("small");
    Put("small/KEEP.DAT", " 1 \r\n");
    const int code = InChild(
        [] { return PrivateMounts() && ::mount("tmpfs", "small", "tmpfs", 0, "size=8k") == 0; }, kNoMount, [] {
            Put("small/KEEP.DAT", " 1 \r\n");
            OpenForOutput("SMALL\\BIG.DAT", 1);
            for (int i = 0; i < 5000; ++i) WriteNumberLine(1, 4080);
            CloseFile(1);
        });
    SkipUnlessChildCouldSetUp(code);
    EXPECT_EQ(code, 61);
    // Staged: the failure is the same and the target keeps its content.
    const int staged = InChild(
        [] { return PrivateMounts() && ::mount("tmpfs", "small", "tmpfs", 0, "size=8k") == 0; }, kNoMount, [] {
            Put("small/KEEP.DAT", " 1 \r\n");
            int number = 0;
            try {
                OpenForStagedOutput("small/keep.dat", 1);
                for (int i = 0; i < 5000; ++i) WriteNumberLine(1, 4080);
                CloseFile(1);
                CommitStagedOutputs();
            } catch (const ServiceError& e) {
                number = e.Number();
                DiscardStagedOutputs();
            }
            // 100 + error when all is as it should be afterwards.
            if (Content("small/KEEP.DAT") == " 1 \r\n" && Entries("small") == std::set<std::string>{"KEEP.DAT"}) {
                ::_exit(100 + number);
            }
            ::_exit(kUnexpected);
        });
    EXPECT_EQ(staged, 161);
}

TEST_F(FilesTest, AReadOnlyFileSystemRefusesWriting) {
    fs::create_directory("ro");
    Put("ro/LEVEL1.DAT", " 16 \r\n");
    auto readOnly = [] {
        return PrivateMounts() && ::mount("ro", "ro", nullptr, MS_BIND, nullptr) == 0 &&
               ::mount(nullptr, "ro", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    };
    const struct {
        std::function<void()> call;
        int error;
    } cases[] = {
        {[] { OpenForOutput("RO\\LEVEL1.DAT", 1); }, 70},
        {[] { OpenForOutput("RO\\NEW.DAT", 1); }, 70},
        {[] { OpenForStagedOutput("RO\\LEVEL1.DAT", 1); }, 70},
        {[] { OpenForStagedOutput("RO\\NEW.DAT", 1); }, 70},
        {[] { OpenForInput("RO\\LEVEL1.DAT", 1); if (ReadNumber(1) != 16) throw 0; }, 0},
    };
    for (const auto& c : cases) {
        const int code = InChild(readOnly, kNoMount, c.call);
        SkipUnlessChildCouldSetUp(code);
        EXPECT_EQ(code, c.error);
    }
    EXPECT_EQ(Entries("ro"), std::set<std::string>{"LEVEL1.DAT"});
}

TEST_F(FilesTest, RefusedAccess) {
    // Permission bits refuse nothing to root: the opens run as nobody.
    ASSERT_EQ(::chmod(".", 0755), 0);
    Put("SECRET.DAT", " 1 \r\n");
    ASSERT_EQ(::chmod("SECRET.DAT", 0600), 0);
    fs::create_directory("LOCKED");
    Put("LOCKED/IN.DAT", " 1 \r\n");
    ASSERT_EQ(::chmod("LOCKED", 0700), 0);
    const struct {
        std::function<void()> call;
        int error;
    } cases[] = {
        {[] { OpenForInput("SECRET.DAT", 1); }, 75},
        {[] { OpenForOutput("SECRET.DAT", 1); }, 75},
        {[] { OpenForStagedOutput("SECRET.DAT", 1); }, 75},
        {[] { OpenForOutput("NEW.DAT", 1); }, 75},        // no right to create here
        {[] { OpenForInput("LOCKED\\IN.DAT", 1); }, 75},  // no right to enter the directory
        {[] { OpenForOutput("LOCKED\\IN.DAT", 1); }, 75},
    };
    for (const auto& c : cases) {
        const int code = InChild(BecomeNobody, kNoUser, c.call);
        SkipUnlessChildCouldSetUp(code);
        EXPECT_EQ(code, c.error);
    }
    EXPECT_EQ(Content("SECRET.DAT"), " 1 \r\n");
    EXPECT_FALSE(fs::exists("NEW.DAT"));
}

TEST_F(FilesTest, TooManyOpenFiles) {
    Put("A.DAT", "");
    const int code = InChild(
        [] {
            const rlimit limit{16, 16};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
            while (::open("/dev/null", O_RDONLY) >= 0) {
            }
            return true;
        },
        kUnexpected, [] { OpenForOutput("A.DAT", 1); });
    EXPECT_EQ(code, 67);
}

// ---- staged output ---------------------------------------------------------

class StagedOutputTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        Put("LEVEL1.DAT", "old dat");
        Put("LEVEL1.PNT", "old pnt");
        Put("LEVEL1.ENE", "old ene");
    }
    static void StageSet(int first) {
        int channel = 1;
        for (const char* ext : {".DAT", ".PNT", ".ENE"}) {
            OpenForStagedOutput("level1"s + ext, channel);
            WriteNumberLine(channel, first + channel);
            CloseFile(channel);
            ++channel;
        }
    }
    bool OldSet() const {
        return Content("LEVEL1.DAT") == "old dat" && Content("LEVEL1.PNT") == "old pnt" &&
               Content("LEVEL1.ENE") == "old ene";
    }
    static std::set<std::string> SetNames() { return {"LEVEL1.DAT", "LEVEL1.PNT", "LEVEL1.ENE"}; }
};

TEST_F(StagedOutputTest, TargetsStayUntilTheCommitReplacesThemAll) {
    StageSet(10);
    EXPECT_TRUE(OldSet());
    CommitStagedOutputs();
    EXPECT_EQ(Content("LEVEL1.DAT"), " 11 \r\n");
    EXPECT_EQ(Content("LEVEL1.PNT"), " 12 \r\n");
    EXPECT_EQ(Content("LEVEL1.ENE"), " 13 \r\n");
    EXPECT_EQ(Entries(), SetNames());
    // A second save over the first, and a set that did not exist before.
    StageSet(20);
    CommitStagedOutputs();
    EXPECT_EQ(Content("LEVEL1.ENE"), " 23 \r\n");
    OpenForStagedOutput("FRESH.DAT", 1);
    CloseFile(1);
    EXPECT_FALSE(fs::exists("FRESH.DAT"));
    CommitStagedOutputs();
    EXPECT_EQ(Content("FRESH.DAT"), "");
}

TEST_F(StagedOutputTest, TheTargetKeepsItsPermissions) {
    ASSERT_EQ(::chmod("LEVEL1.DAT", 0640), 0);
    StageSet(0);
    CommitStagedOutputs();
    struct stat st {};
    ASSERT_EQ(::stat("LEVEL1.DAT", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(StagedOutputTest, DiscardLeavesNoTemporary) {
    OpenForStagedOutput("LEVEL1.DAT", 1);
    WriteNumberLine(1, 1);
    CloseFile(1);
    OpenForStagedOutput("LEVEL1.PNT", 2);
    WriteNumberLine(2, 2);  // still open
    DiscardStagedOutputs();
    EXPECT_TRUE(OldSet());
    EXPECT_EQ(Entries(), SetNames());
    EXPECT_EQ(ErrorOf([] { WriteNumberLine(2, 1); }), 52);  // the channel is closed
    CommitStagedOutputs();                                   // nothing left to commit
    EXPECT_TRUE(OldSet());
}

using testing::CommitJournal;
using testing::JournalFile;
using testing::TempOf;

std::string Journal(const std::vector<JournalFile>& files, bool complete = true) {
    return CommitJournal(files, complete);
}

TEST_F(StagedOutputTest, ACommitCutShortIsCompletedByTheNextOpen) {
    const struct {
        const char* name;
        std::function<void(const char*)> open;
    } opens[] = {
        {"LEVEL1.ENE", [](const char* n) { OpenForInput(n, 1); CloseFile(1); }},
        {"LEVEL1.PNT", [](const char* n) { OpenForOutput(n, 1); CloseFile(1); }},
        {"LEVEL1.DAT", [](const char* n) { OpenForStagedOutput(n, 1); DiscardStagedOutputs(); }},
    };
    for (const auto& o : opens) {
        Put("LEVEL1.DAT", "old dat");
        Put("LEVEL1.PNT", "old pnt");
        Put("LEVEL1.ENE", "old ene");
        // Killed after the first rename: the journal is there, two temporaries too.
        Put(".LEVEL1.tilepad-commit",
            Journal({{"LEVEL1.DAT", " 31 \r\n"}, {"LEVEL1.PNT", " 32 \r\n"}, {"LEVEL1.ENE", " 33 \r\n"}}));
        Put("LEVEL1.DAT", " 31 \r\n");
        Put(TempOf("LEVEL1.PNT"), " 32 \r\n");
        Put(TempOf("LEVEL1.ENE"), " 33 \r\n");

        // Another set's open looks at its own journal only.
        Put("OTHER.DAT", " 1 \r\n");
        OpenForInput("OTHER.DAT", 1);
        CloseFile(1);
        EXPECT_TRUE(fs::exists(".LEVEL1.tilepad-commit"));
        EXPECT_EQ(Content("LEVEL1.PNT"), "old pnt");

        o.open(o.name);
        EXPECT_EQ(Content("LEVEL1.DAT"), " 31 \r\n") << o.name;
        EXPECT_EQ(Content("LEVEL1.PNT"), o.name == "LEVEL1.PNT"s ? "" : " 32 \r\n") << o.name;
        EXPECT_EQ(Content("LEVEL1.ENE"), " 33 \r\n") << o.name;
        std::set<std::string> left = Entries();
        left.erase("OTHER.DAT");
        EXPECT_EQ(left, SetNames()) << o.name;
    }
}

TEST_F(StagedOutputTest, AnIncompleteJournalChangesNothingAndItsTemporariesGo) {
    Put(TempOf("LEVEL1.DAT"), " 99 \r\n");
    Put(TempOf("LEVEL1.PNT"), " 98 \r\n");
    Put(".LEVEL1.tilepad-commit", Journal({{"LEVEL1.DAT", " 99 \r\n"}, {"LEVEL1.PNT", " 98 \r\n"}}, false));
    OpenForInput("LEVEL1.DAT", 1);
    CloseFile(1);
    EXPECT_TRUE(OldSet());
    EXPECT_EQ(Entries(), SetNames());
    // The next save goes through.
    StageSet(40);
    CommitStagedOutputs();
    EXPECT_EQ(Content("LEVEL1.PNT"), " 42 \r\n");
    EXPECT_EQ(Entries(), SetNames());
}

TEST_F(StagedOutputTest, AJournalIsCarriedOutOnlyWhenItsCommitReachedTheRenames) {
    // The journal is written before the temporaries are on disk, so after a
    // power cut a temporary can be short, hold other bytes or be missing; the
    // renames begin only once every temporary is whole on disk.
    const std::vector<JournalFile> set = {
        {"LEVEL1.DAT", " 51 \r\n"}, {"LEVEL1.PNT", " 52 \r\n"}, {"LEVEL1.ENE", " 53 \r\n"}};
    const struct {
        const char* what;
        std::vector<JournalFile> temps;  // on disk
        std::vector<JournalFile> targets;  // already renamed
        bool carriedOut;
    } cases[] = {
        {"every temporary whole, none renamed", set, {}, true},
        {"two renamed, one whole", {set[2]}, {set[0], set[1]}, true},
        {"all renamed", {}, set, true},
        {"a temporary cut short", {set[0], {"LEVEL1.PNT", " 5"}, set[2]}, {}, false},
        {"a temporary holding other bytes", {set[0], {"LEVEL1.PNT", " 59 \r\n"}, set[2]}, {}, false},
        {"an empty temporary", {set[0], set[1], {"LEVEL1.ENE", ""}}, {}, false},
        // Missing, but its target does not hold its bytes: it never reached
        // the disk, so nothing was renamed.
        {"a temporary missing", {set[0], set[2]}, {}, false},
    };
    for (const auto& c : cases) {
        Put("LEVEL1.DAT", "old dat");
        Put("LEVEL1.PNT", "old pnt");
        Put("LEVEL1.ENE", "old ene");
        Put(".LEVEL1.tilepad-commit", Journal(set));
        for (const auto& [target, bytes] : c.temps) Put(TempOf(target), bytes);
        for (const auto& [target, bytes] : c.targets) Put(target, bytes);

        OpenForInput("LEVEL1.PNT", 1);
        CloseFile(1);
        if (c.carriedOut) {
            for (const auto& [target, bytes] : set) EXPECT_EQ(Content(target), bytes) << c.what;
        } else {
            EXPECT_TRUE(OldSet()) << c.what;
        }
        EXPECT_EQ(Entries(), SetNames()) << c.what;  // temporaries and journal gone
    }
}

// A journal of the version before (fixed temporary names, no identities of
// the targets), planted or left by a save killed before a `git checkout`
// brought newer files: left alone, and the newer files stay.
TEST_F(StagedOutputTest, AVersion2JournalNeverReplacesNewerFiles) {
    std::string journal = "tilepad-commit 2"s + '\0';
    for (const char* target : {"LEVEL1.DAT", "LEVEL1.PNT", "LEVEL1.ENE"}) {
        const std::string bytes = " 7 \r\n";
        std::uint64_t hash = 0xcbf29ce484222325u;
        for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
        char sum[17];
        std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(hash));
        const std::string temp = "."s + target + ".tilepad-new";
        Put(temp, bytes);
        journal += temp + '\0' + target + '\0' + std::to_string(bytes.size()) + '\0' + sum + '\0';
    }
    journal += "end"s + '\0';
    Put(".LEVEL1.tilepad-commit", journal);
    const std::set<std::string> before = Entries();
    for (const char* ext : {".DAT", ".PNT", ".ENE"}) {
        OpenForInput("LEVEL1"s + ext, 1);
        CloseFile(1);
    }
    EXPECT_TRUE(OldSet()) << "the newer files were replaced";
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(Content(".LEVEL1.tilepad-commit"), journal);
    // A save goes on beside it.
    StageSet(80);
    CommitStagedOutputs();
    EXPECT_EQ(Content("LEVEL1.ENE"), " 83 \r\n");
    EXPECT_EQ(Entries(), before);
}

TEST_F(StagedOutputTest, AJournalOfAnotherFormIsNeverCarriedOut) {
    const std::string whole = Journal({{"LEVEL1.DAT", " 61 \r\n"}});
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = whole;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const struct {
        const char* what;
        std::string journal;
    } cases[] = {
        // The version before, whose journals could not tell newer work from
        // the old set: left alone as any other form.
        {"the version before", replaced("tilepad-commit 3", "tilepad-commit 2")},
        {"the first version", replaced("tilepad-commit 3", "tilepad-commit 1")},
        {"a path as target", replaced("\0LEVEL1.DAT\0"s, "\0../LEVEL1.DAT\0"s)},
        {"a temporary of another target", replaced(TempOf("LEVEL1.DAT"), TempOf("LEVEL1.PNT"))},
        {"a temporary without its random part", replaced(TempOf("LEVEL1.DAT"), ".LEVEL1.DAT.tilepad-new")},
        {"a length that is no number", replaced("\0" "6\0"s, "\0" "6x\0"s)},
        {"a hash of 17 digits", replaced("\0" "6\0"s, "\0" "6\0" "0"s)},
        {"a length no level file has", replaced("\0" "6\0"s, "\0" "999999999\0"s)},
    };
    for (const auto& c : cases) {
        Put(TempOf("LEVEL1.DAT"), " 61 \r\n");
        Put(".LEVEL1.tilepad-commit", c.journal);
        OpenForInput("LEVEL1.DAT", 1);
        CloseFile(1);
        // Not ours to judge: left as it is, and the load goes on.
        EXPECT_TRUE(OldSet()) << c.what;
        EXPECT_EQ(Content(".LEVEL1.tilepad-commit"), c.journal) << c.what;
        EXPECT_EQ(Content(TempOf("LEVEL1.DAT")), " 61 \r\n") << c.what;
        fs::remove(TempOf("LEVEL1.DAT"));
        fs::remove(".LEVEL1.tilepad-commit");
    }
}

// Another process in the middle of its commit of the set: it holds the
// set's journal locked, for `hold`, then puts its set in place.
pid_t StartLiveCommit(std::chrono::milliseconds hold) {
    const int journal = ::open(".LEVEL1.tilepad-commit", O_RDWR | O_CREAT | O_EXCL, 0644);
    EXPECT_GE(journal, 0);
    EXPECT_EQ(::flock(journal, LOCK_EX), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::this_thread::sleep_for(hold);
        for (const char* f : {"LEVEL1.DAT", "LEVEL1.PNT", "LEVEL1.ENE"}) {
            std::ofstream(".new", std::ios::binary) << "new " << f;
            ::rename(".new", f);
        }
        ::unlink(".LEVEL1.tilepad-commit");
        ::_exit(0);
    }
    ::close(journal);  // the child's copy holds the lock
    return pid;
}

TEST_F(StagedOutputTest, ALiveCommitOfTheSetIsWaitedForAndNeverTouched) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const pid_t saver = StartLiveCommit(std::chrono::milliseconds(300));
    // Another set's open does not wait.
    Put("OTHER.DAT", " 1 \r\n");
    OpenForInput("OTHER.DAT", 1);
    CloseFile(1);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200));
    OpenForInput("LEVEL1.PNT", 1);
    CloseFile(1);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(Content("LEVEL1.PNT"), "new LEVEL1.PNT");
    ::waitpid(saver, nullptr, 0);

    // A commit that does not end: a load goes on after about 2 s with the
    // files as they stand; a save gives up with "Permission denied".
    Put("LEVEL1.DAT", "old dat");
    const pid_t stuck = StartLiveCommit(std::chrono::seconds(10));
    const auto waited = Clock::now();
    OpenForInput("LEVEL1.DAT", 1);
    CloseFile(1);
    EXPECT_GE(Clock::now() - waited, std::chrono::milliseconds(1900));
    EXPECT_LT(Clock::now() - waited, std::chrono::milliseconds(3000));
    EXPECT_EQ(ErrorOf([] { OpenForStagedOutput("LEVEL1.ENE", 3); }), 70);
    DiscardStagedOutputs();
    EXPECT_TRUE(fs::exists(".LEVEL1.tilepad-commit")) << "the live journal is not ours to remove";
    EXPECT_FALSE(fs::exists(".LEVEL1.ENE.tilepad-new"));
    ::kill(stuck, SIGKILL);
    ::waitpid(stuck, nullptr, 0);
    // Its saver gone, the next open settles it: empty, it was cut short.
    OpenForInput("LEVEL1.DAT", 1);
    CloseFile(1);
    EXPECT_FALSE(fs::exists(".LEVEL1.tilepad-commit"));
}

TEST_F(StagedOutputTest, AKilledSaverNeverLeavesAMixedSet) {
    // A saver commits generation after generation until it is killed at an
    // arbitrary moment; whatever moment that was, the next open sees one
    // whole generation.
    auto stageGeneration = [](int generation) {
        int channel = 1;
        for (const char* ext : {".DAT", ".PNT", ".ENE"}) {
            OpenForStagedOutput("LEVEL1"s + ext, channel);
            WriteNumberLine(channel, generation);
            CloseFile(channel);
            ++channel;
        }
        CommitStagedOutputs();
    };
    stageGeneration(0);
    for (int round = 0; round < 20; ++round) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int generation = 1;; ++generation) stageGeneration(generation % 30000);
        }
        ::usleep(static_cast<useconds_t>(500 + round * 450));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        std::vector<int> values;
        for (const char* ext : {".DAT", ".PNT", ".ENE"}) {
            OpenForInput("LEVEL1"s + ext, 1);
            values.push_back(ReadNumber(1));
            CloseFile(1);
        }
        EXPECT_EQ(values[0], values[1]) << "round " << round;
        EXPECT_EQ(values[0], values[2]) << "round " << round;
        EXPECT_FALSE(fs::exists(".LEVEL1.tilepad-commit")) << "round " << round;
    }
}

}  // namespace
}  // namespace tilepad
