// The name rules: 8.3 parts, upper case, the one drive, devices, the length
// limit; and how names find their files on the host.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "base/errors.h"
#include "files/file_names.h"
#include "files/files.h"
#include "support/error_of.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"

namespace tilepad {
namespace {

namespace fs = std::filesystem;
using testing::DirectoryEntries;
using testing::ErrorOf;
using testing::FileBytes;
using testing::PutBytes;
using testing::Repeat;

// The full name, or "#" and the error number.
std::string Rules(std::string_view name) {
    try {
        return ApplyNameRules(name, std::source_location::current()).fullName;
    } catch (const ServiceError& e) {
        return "#" + std::to_string(e.Number());
    }
}

TEST(NameRulesTest, FullNames) {
    const struct {
        std::string name;
        std::string full;
    } cases[] = {
        {"level1.DAT", "C:\\LEVEL1.DAT"}, {"LEVEL1.DAT", "C:\\LEVEL1.DAT"}, {"Level1.DAT", "C:\\LEVEL1.DAT"},
        {"c:level1.dat", "C:\\LEVEL1.DAT"}, {"C:\\levels\\l1.dat", "C:\\LEVELS\\L1.DAT"},
        {"a/b\\c.d", "C:\\A\\B\\C.D"}, {"A\\.\\B", "C:\\A\\B"}, {"A\\..\\B", "C:\\B"}, {".\\X", "C:\\X"},
        {"\\X", "C:\\X"}, {"/x", "C:\\X"},
        // The extension keeps 3 bytes; a ninth byte without a dot gets one before it.
        {"NAME.ABCDE", "C:\\NAME.ABC"}, {"ABCDEFGHI", "C:\\ABCDEFGH.I"}, {"ABCDEFGHIJKLM", "C:\\ABCDEFGH.IJK"},
        {"LONGDIRNAME\\X", "C:\\LONGDIRN.AME\\X"}, {"NAME.", "C:\\NAME"},
        {"CONS", "C:\\CONS"}, {"PIPE", "C:\\PIPE"}, {"\xe9t\xc9", "C:\\\xe9T\xc9"},
        // The errors, each with its number.
        {"", "#52"},
        {"LEVEL.1.DAT", "#64"}, {"LONGLEVEL.DAT", "#64"}, {"A*B.DAT", "#64"}, {"A?B", "#64"}, {"A;B.DAT", "#64"},
        {".DAT", "#64"}, {"..X", "#64"}, {"...", "#64"}, {".A\\X", "#64"}, {"\\..\\X", "#64"}, {"C:\\A\\..\\..\\X", "#64"},
        {"A\\\\B", "#64"}, {"LEVELS\\", "#64"}, {"C:", "#64"}, {"\\", "#64"}, {"COM3:X", "#64"},
        // Another drive: asking for its current directory fails; from its
        // root the name is judged, and fails only where it is opened.
        {"D:LEVEL1.DAT", "#68"}, {"d:\\X", "D:\\X"}, {"1:X", "#68"}, {"D:A*B", "#68"}, {"D:", "#68"},
        {"KYBD:", "#68"}, {"scrn:X", "#68"}, {"CONS:", "#68"}, {"COM1:", "#68"}, {"com2:a", "#68"},
        {"LPT1:", "#68"}, {"LPT2:", "#68"}, {"lpt3:x", "#68"}, {"PIPE:A", "#68"},
    };
    for (const auto& c : cases) EXPECT_EQ(Rules(c.name), c.full) << "name '" << c.name << "'";
}

TEST(NameRulesTest, EveryForbiddenByteFails) {
    for (int b = 1; b < 0x20; ++b) EXPECT_EQ(Rules("A" + std::string(1, static_cast<char>(b)) + "B"), "#64") << b;
    EXPECT_EQ(Rules(std::string("A\0B", 3)), "#64");
    // Third byte, so that a colon is not taken for a drive.
    for (char b : std::string("\"+,:;<=>[]|")) EXPECT_EQ(Rules(std::string("AB") + b + "C"), "#64") << b;
    // The extension's dropped bytes are examined all the same.
    EXPECT_EQ(Rules("NAME.ABC<"), "#64");
    EXPECT_EQ(Rules("NAME.ABC*"), "#64");
}

TEST(NameRulesTest, FullNameOf129BytesIsTheLimit) {
    const std::string dirs = Repeat("AAAAAAAA\\", 13);  // "C:\" + 117 bytes
    EXPECT_EQ(Rules(dirs + "ABCDE.DAT").size(), 129u);
    EXPECT_EQ(Rules(dirs + "ABCDEF.DAT"), "#64");
    EXPECT_EQ(Rules("\\" + dirs + "ABCDEF.DAT"), "#64");
    // Parts dropped by ".." do not count.
    EXPECT_EQ(Rules(dirs + "..\\ABCDEFGH.DAT"), "C:\\" + Repeat("AAAAAAAA\\", 12) + "ABCDEFGH.DAT");
}

class ScratchDirTest : public testing::ScratchDirectoryTest {
protected:
    // Eight bytes, so the name rules can reach it from the root.
    ScratchDirTest() : ScratchDirectoryTest("tp", "/tmp") {}
    void TearDown() override {
        DiscardStagedOutputs();
        try {
            CloseAllChannels();
        } catch (const ServiceError&) {
        }
        ScratchDirectoryTest::TearDown();
    }
};

TEST_F(ScratchDirTest, LevelNamesInAnyCaseUseTheUpperCaseFiles) {
    for (const char* level : {"level1", "LEVEL1", "Level1"}) {
        for (const char* ext : {".DAT", ".PNT", ".ENE"}) {
            OpenForOutput(std::string(level) + ext, 1);
            WriteNumberLine(1, 16);
            CloseFile(1);
        }
    }
    EXPECT_EQ(DirectoryEntries(), (std::set<std::string>{"LEVEL1.DAT", "LEVEL1.PNT", "LEVEL1.ENE"}));
}

TEST_F(ScratchDirTest, BadNamesFailBeforeAnyFileIsTouched) {
    PutBytes("LEVEL.DAT", "keep");
    const struct {
        std::string name;
        int error;
    } cases[] = {
        {".DAT", 64}, {"LEVEL.1.DAT", 64}, {"LONGLEVEL.DAT", 64}, {"A*B.DAT", 64}, {"A;B.DAT", 64}, {"", 52},
        {"E:LEVEL.DAT", 68}, {"PIPE:LEVEL.DAT", 68}, {"KYBD:", 68}, {"LPT1:LEVEL.DAT", 68},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf([&] { OpenForOutput(c.name, 1); }), c.error) << c.name;
        EXPECT_EQ(ErrorOf([&] { OpenForStagedOutput(c.name, 1); }), c.error) << c.name;
        EXPECT_EQ(ErrorOf([&] { OpenForInput(c.name, 1); }), c.error) << c.name;
    }
    EXPECT_EQ(DirectoryEntries(), (std::set<std::string>{"LEVEL.DAT"}));
    EXPECT_EQ(FileBytes("LEVEL.DAT"), "keep");
    // The name is judged before the channel.
    EXPECT_EQ(ErrorOf([] { OpenForOutput("A*B", 0); }), 64);
}

// With another drive the rules run in their order: the drive is taken, its
// current directory is asked for only when no root follows (68 there), the
// parts are judged (64), the wildcards after them, then the length, and the
// drive itself fails at the open, after the channel checks.
TEST_F(ScratchDirTest, ForeignDrivesFailInTheOrderOfTheRules) {
    const std::string dirs = Repeat("AAAAAAAA\\", 13);  // "D:\" + 117 bytes
    const struct {
        std::string name;
        std::string rules;  // the full name, or "#" and the error of the rules
        int open;           // the error of an open on a free channel
    } cases[] = {
        {"D:\\A;B.DAT", "#64", 64}, {"D:\\LONGLEVEL.DAT", "#64", 64}, {"D:\\..\\L1.DAT", "#64", 64},
        {"D:/A.B.C", "#64", 64}, {"D:\\", "#64", 64}, {"D:\\A\\\\B", "#64", 64}, {"D:\\.X", "#64", 64},
        {"D:\\L1.DAT", "D:\\L1.DAT", 68}, {"d:/levels/l1.dat", "D:\\LEVELS\\L1.DAT", 68},
        {"D:\\A\\..\\L1", "D:\\L1", 68}, {"D:L1.DAT", "#68", 68}, {"D:", "#68", 68},
        {"D:..\\L1", "#68", 68}, {"D:A;B", "#68", 68}, {"Z:\\X", "Z:\\X", 68},
        // Wildcards fail once the whole name has been examined, whatever
        // else it breaks, and before the drive is opened.
        {"D:\\A*B.DAT", "#64", 64}, {"D:\\A?\\B.DAT", "#64", 64}, {"D:\\A*\\..\\B", "#64", 64},
        {"D:A*B", "#68", 68},
        // The length counts the other drive's full name the same way.
        {"D:\\" + dirs + "ABCDE.DAT", "D:\\" + dirs + "ABCDE.DAT", 68},
        {"D:\\" + dirs + "ABCDEF.DAT", "#64", 64}, {"D:" + dirs + "ABCDEF.DAT", "#68", 68},
        // C: is there: the file is missing for reading, made for writing.
        {"c:L1.DAT", "C:\\L1.DAT", 53},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("name '" + c.name + "'");
        EXPECT_EQ(Rules(c.name), c.rules);
        EXPECT_EQ(ErrorOf([&] { OpenForInput(c.name, 1); }), c.open);
        EXPECT_EQ(ErrorOf([&] { OpenForOutput(c.name, 1); }), c.open == 53 ? 0 : c.open);
        CloseFile(1);
        EXPECT_EQ(ErrorOf([&] { OpenForStagedOutput(c.name, 1); }), c.open == 53 ? 0 : c.open);
        DiscardStagedOutputs();
    }
    // The drive is opened after the channel is checked; the rules come first.
    EXPECT_EQ(ErrorOf([] { OpenForInput("D:\\L1.DAT", 0); }), 52);
    EXPECT_EQ(ErrorOf([] { OpenForInput("D:L1.DAT", 0); }), 68);
    EXPECT_EQ(ErrorOf([] { OpenForInput("D:\\A;B", 0); }), 64);
    OpenForOutput("OPEN.DAT", 2);
    EXPECT_EQ(ErrorOf([] { OpenForInput("D:\\L1.DAT", 2); }), 55);
    CloseFile(2);
    EXPECT_EQ(DirectoryEntries(), (std::set<std::string>{"L1.DAT", "OPEN.DAT"}));
}

TEST_F(ScratchDirTest, TypedPartsFindExistingEntriesWhateverTheirCase) {
    fs::create_directories("levels/Old");
    PutBytes("levels/Old/level1.dat", " 16 \r\n");
    OpenForInput("LEVELS\\old\\Level1.Dat", 1);
    EXPECT_EQ(ReadNumber(1), 16);
    CloseFile(1);
    // Writing keeps the existing entry; a new file gets the upper-case name.
    OpenForOutput("levels/old/level1.dat", 1);
    WriteNumberLine(1, 32);
    CloseFile(1);
    OpenForOutput("levels\\old\\level2.dat", 1);
    CloseFile(1);
    EXPECT_EQ(DirectoryEntries("levels/Old"), (std::set<std::string>{"level1.dat", "LEVEL2.DAT"}));
    EXPECT_EQ(FileBytes("levels/Old/level1.dat"), " 32 \r\n");
}

TEST_F(ScratchDirTest, TheExactUpperCaseEntryComesFirst) {
    PutBytes("level1.dat", " 1 \r\n");
    PutBytes("LEVEL1.DAT", " 2 \r\n");
    PutBytes("Level1.dat", " 3 \r\n");
    OpenForInput("level1.dat", 1);
    EXPECT_EQ(ReadNumber(1), 2);
    CloseFile(1);
    fs::remove("LEVEL1.DAT");
    // Of the others the first in byte order.
    OpenForInput("LEVEL1.DAT", 1);
    EXPECT_EQ(ReadNumber(1), 3);
    CloseFile(1);
}

TEST_F(ScratchDirTest, TheRootAndTheWorkingDirectoryAreTheHosts) {
    fs::create_directories("sub");
    ASSERT_EQ(::chdir("sub"), 0);
    OpenForOutput("..\\UP.DAT", 1);
    CloseFile(1);
    EXPECT_TRUE(fs::exists(dir_ + "/UP.DAT"));
    // From the root, by the host's own path to here.
    const std::string typed = "C:" + dir_ + "\\sub\\ROOTED.DAT";
    OpenForOutput(typed, 1);
    CloseFile(1);
    EXPECT_TRUE(fs::exists(dir_ + "/sub/ROOTED.DAT"));
    // Above the host's root: the working directory is this many levels deep.
    const auto depth = std::count(dir_.begin(), dir_.end(), '/') + 1;
    EXPECT_EQ(ErrorOf([&] { OpenForOutput(Repeat("..\\", static_cast<int>(depth) + 1) + "X.DAT", 1); }), 64);
    EXPECT_EQ(ErrorOf([&] { OpenForOutput(Repeat("..\\", static_cast<int>(depth)) + "NOSUCHDR\\X.DAT", 1); }), 76);
}

TEST_F(ScratchDirTest, ADeepWorkingDirectoryNeverFailsALevelName) {
    std::string deep;
    for (int i = 0; i < 30; ++i) deep += "deepdirectoryname" + std::to_string(i) + "/";
    fs::create_directories(deep);
    ASSERT_EQ(::chdir(deep.c_str()), 0);
    OpenForOutput("LEVEL1.DAT", 1);
    WriteNumberLine(1, 16);
    CloseFile(1);
    OpenForInput("level1.dat", 1);
    EXPECT_EQ(ReadNumber(1), 16);
    CloseFile(1);
}

// Code page 437 characters of a level name as the host names files: UTF-8.
TEST(HostNamesTest, CodePageCharactersAreUtf8OnTheHost) {
    const struct {
        std::string codePage;
        std::string host;
    } cases[] = {
        {"LEVEL1.DAT", "LEVEL1.DAT"},
        {"CAF\x90" "1.DAT", "CAF\xC3\x89" "1.DAT"},        // É
        {"\x81\x84\x94", "\xC3\xBC\xC3\xA4\xC3\xB6"},      // ü ä ö
        {"\xE1", "\xC3\x9F"},                              // ß
        {"\xB0\xDB", "\xE2\x96\x91\xE2\x96\x88"},          // ░ █, three bytes each
        {"\xE3" "1", "\xCF\x80" "1"},                       // π
        {"\xFF", "\xC2\xA0"},                              // the last code, a no-break space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HostNameOf(c.codePage), c.host) << c.codePage;
        EXPECT_EQ(CodePageNameOf(c.host), c.codePage) << c.host;
    }
    // No way back for what is no UTF-8 or has no code.
    for (const std::string host : {"CAF\x90", "\xC3", "\xC3\x28", "\xC0\x81", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
        EXPECT_EQ(CodePageNameOf(host), std::nullopt) << host;
    }
}

// The one rule for an imported file's name, which every host's import uses.
TEST(HostNamesTest, AnImportedFileGetsThe83NameOfTheRules) {
    const struct {
        std::string host;
        bool usable;
        std::string codePage;
        bool cut;
    } cases[] = {
        {"level1.dat", true, "LEVEL1.DAT", false},
        {"LEVEL1.DAT", true, "LEVEL1.DAT", false},
        {"caf\xC3\x89" "1.dat", true, "CAF\x90" "1.DAT", false},
        // Counted in code page characters: eight of them, sixteen bytes.
        {"\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89.ene", true,
         "\x90\x90\x90\x90\x90\x90\x90\x90.ENE", false},
        {"longlevelname.pnt", true, "LONGLEVE.PNT", true},
        {"my level.dat", true, "MY LEVEL.DAT", false},
        {"README", true, "README", false},
        {"level1.data", false, "", false},
        {"a.b.dat", false, "", false},
        {".hidden.dat", false, "", false},
        {"level;1.dat", false, "", false},
        {"what?.dat", false, "", false},
        {"euro\xE2\x82\xAC.dat", false, "", false},  // € has no code
        {"bad\x90.dat", false, "", false},           // no UTF-8
        {"", false, "", false},
        {".dat", false, "", false},
        {"level.", false, "", false},
    };
    for (const auto& c : cases) {
        const ImportedName name = NameOfImportedFile(c.host);
        EXPECT_EQ(name.usable, c.usable) << c.host;
        EXPECT_EQ(name.codePage, c.codePage) << c.host;
        EXPECT_EQ(name.cut, c.cut) << c.host;
        EXPECT_EQ(name.hostName, c.usable ? HostNameOf(c.codePage) : "") << c.host;
    }
}

TEST_F(ScratchDirTest, ANameBeyondAsciiIsSavedUnderItsUtf8Name) {
    OpenForOutput("caf\x90" "1.dat", 1);
    WriteNumberLine(1, 16);
    CloseFile(1);
    EXPECT_EQ(DirectoryEntries(), (std::set<std::string>{"CAF\xC3\x89" "1.DAT"}));
    OpenForInput("CAF\x90" "1.DAT", 1);
    EXPECT_EQ(ReadNumber(1), 16);
    CloseFile(1);
    // Directories too.
    fs::create_directories("ni\xC3\xB1o");
    OpenForOutput("NI\xA4O\\L1.DAT", 1);
    CloseFile(1);
    EXPECT_EQ(DirectoryEntries("ni\xC3\xB1o"), (std::set<std::string>{"L1.DAT"}));
}

TEST_F(ScratchDirTest, ASetStoredUnderItsCodePageBytesStillLoadsAndIsSavedInPlace) {
    PutBytes("CAF\x90" "1.DAT", " 16 \r\n");
    PutBytes("caf\x90" "2.dat", " 17 \r\n");
    OpenForInput("caf\x90" "1.dat", 1);
    EXPECT_EQ(ReadNumber(1), 16);
    CloseFile(1);
    OpenForInput("CAF\x90" "2.DAT", 1);
    EXPECT_EQ(ReadNumber(1), 17);
    CloseFile(1);
    // A save replaces the file that is there, as for a name in another case.
    OpenForStagedOutput("CAF\x90" "1.DAT", 1);
    WriteNumberLine(1, 32);
    CloseFile(1);
    CommitStagedOutputs();
    EXPECT_EQ(DirectoryEntries(), (std::set<std::string>{"CAF\x90" "1.DAT", "caf\x90" "2.dat"}));
    EXPECT_EQ(FileBytes("CAF\x90" "1.DAT"), " 32 \r\n");
    // Where both are there, the UTF-8 name counts.
    PutBytes("CAF\xC3\x89" "1.DAT", " 48 \r\n");
    OpenForInput("CAF\x90" "1.DAT", 1);
    EXPECT_EQ(ReadNumber(1), 48);
    CloseFile(1);
}

}  // namespace
}  // namespace tilepad
