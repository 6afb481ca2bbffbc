// A session recorded in the window from real X key events, then replayed
// headless: the same files, the same screen at the end.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/shared/screen_text.h"
#include "tests/e2e/x_session.h"

namespace tilepad::e2e {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

bool RowStarts(const DecodedScreen& s, int row, int column, const std::string& text) {
    return s.Row(row).compare(static_cast<std::size_t>(column - 1), text.size(), text) == 0;
}

// Runs tilepad-replay headless on the script in a fresh folder.
int Replay(const fs::path& script, const fs::path& folder) {
    fs::create_directories(folder);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        execl(TILEPAD_REPLAY, TILEPAD_REPLAY, script.c_str(), "--text", "screen.txt", "--state", "state.txt",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path ScratchFolder(const std::string& prefix) {
    const fs::path scratch = fs::temp_directory_path() / (prefix + std::to_string(getpid()));
    fs::create_directories(scratch);
    return scratch;
}

// A script that starts the recorder; the session runs it in its own fresh
// folder, where session.txt and the level files land.
fs::path RecorderLauncher(const fs::path& scratch) {
    const fs::path launcher = scratch / "record.sh";
    {
        std::ofstream out(launcher);
        out << "#!/bin/sh\nexec '" << TILEPAD_REPLAY << "' --record session.txt\n";
    }
    fs::permissions(launcher, fs::perms::owner_all);
    return launcher;
}

TEST(RecordAndReplay, ReplayingARecordedSessionReproducesIt) {
    const std::string missing = MissingTools();
    if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (Debian packages xvfb and xdotool)";
    const fs::path scratch = ScratchFolder("tilepad-record-");
    const fs::path launcher = RecorderLauncher(scratch);

    XSession session;
    std::string error;
    ASSERT_TRUE(session.StartServer(error)) << error;
    ASSERT_TRUE(session.Launch(launcher.string(), error)) << error;
    session.WaitForScreen(7, [](const DecodedScreen& s) { return RowStarts(s, 1, 15, "p.x= 8 "); });

    // Place items, hold Space over two passes, open and leave the help
    // screen, save as LEVEL1.
    ASSERT_TRUE(session.Keys({"Down", "Down", "p", "Right", "b", "Right", "e", "Right"}));
    ASSERT_TRUE(session.KeyDown("space"));
    usleep(100000);
    ASSERT_TRUE(session.KeyUp("space"));
    ASSERT_TRUE(session.Keys({"Down", "F1"}));
    session.WaitForScreen(7, [](const DecodedScreen& s) { return RowStarts(s, 1, 1, " HELP"); });
    ASSERT_TRUE(session.Keys({"Return"}));
    ASSERT_TRUE(session.Keys({"s", "l", "e", "v", "e", "l", "1", "Return"}));
    session.WaitForScreen(7, [](const DecodedScreen& s) {
        return RowStarts(s, 1, 15, "p.x= 32 ") && RowStarts(s, 3, 15, "presetsLeft: 7");
    });
    // Let the editor settle, then read the window as it is at the end.
    usleep(300000);
    const DecodedScreen final = session.WaitForScreen(7, [](const DecodedScreen&) { return true; });
    // The editor ends on the press; xdotool may then find no window for the release.
    session.Keys({"q"});
    ASSERT_EQ(session.WaitForExit(), 0);

    const fs::path recorded = fs::path(session.Folder());
    ASSERT_TRUE(fs::exists(recorded / "session.txt"));
    ASSERT_TRUE(fs::exists(recorded / "LEVEL1.DAT"));

    const fs::path again = scratch / "replayed";
    ASSERT_EQ(Replay(recorded / "session.txt", again), 0);
    for (const char* name : {"LEVEL1.DAT", "LEVEL1.PNT", "LEVEL1.ENE"}) {
        EXPECT_EQ(ReadFile(again / name), ReadFile(recorded / name)) << name;
    }
    // The replay's last screen is the window's.
    std::string windowText;
    for (const std::string& line : final.Text()) windowText += line + "\n";
    EXPECT_EQ(ReadFile(again / "screen.txt"), windowText);
    const std::string state = ReadFile(again / "state.txt");
    EXPECT_NE(state.find("cursor 4 4\n"), std::string::npos) << state;
    EXPECT_NE(state.find("presentsPlaced 1\n"), std::string::npos) << state;
    fs::remove_all(scratch);
}

// A recording keeps unsaved work as the editor does: the copy and the hint.
TEST(RecordAndReplay, ARecordingKeepsUnsavedWorkAsTheEditorDoes) {
    const std::string missing = MissingTools();
    if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (Debian packages xvfb and xdotool)";
    const fs::path scratch = ScratchFolder("tilepad-record-");
    XSession session;
    std::string error;
    ASSERT_TRUE(session.StartServer(error)) << error;
    ASSERT_TRUE(session.Launch(RecorderLauncher(scratch).string(), error)) << error;
    session.WaitForScreen(7, [](const DecodedScreen& s) { return RowStarts(s, 1, 15, "p.x= 8 "); });
    ASSERT_TRUE(session.Keys({"p"}));
    session.WaitForScreen(7, [](const DecodedScreen& s) { return RowStarts(s, 3, 15, "presetsLeft: 7"); });
    session.Keys({"q"});
    ASSERT_EQ(session.WaitForExit(), 0);
    const std::string copy = session.StateFolder() + "/tilepad/kept-1.level";
    EXPECT_NE(session.StandardError().find("tilepad-replay: the level was not saved; \"tilepad --recover 1\" brings it back "
                                           "(kept in " + copy + ")"),
              std::string::npos)
        << session.StandardError();
    EXPECT_NE(ReadFile(copy).find("counts 1 0 0\n"), std::string::npos) << ReadFile(copy);
    fs::remove_all(scratch);
}

// On a German keyboard: the recording carries what the layout typed (AltGr
// characters, a dead key's accented letter, Ctrl by the layout's letter), so
// the headless replay, which knows no layout, shows the same text.
TEST(RecordAndReplay, ASessionRecordedOnAGermanKeyboardReplaysTheSameText) {
    const std::string missing = MissingTools();
    if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (Debian packages xvfb and xdotool)";
    const fs::path scratch = ScratchFolder("tilepad-record-de-");
    const fs::path launcher = RecorderLauncher(scratch);

    XSession session;
    std::string error;
    ASSERT_TRUE(session.StartServer(error)) << error;
    ASSERT_TRUE(session.SetLayout("de", error)) << error;
    ASSERT_TRUE(session.Launch(launcher.string(), error)) << error;
    session.WaitForScreen(7, [](const DecodedScreen& s) { return RowStarts(s, 1, 15, "p.x= 8 "); });

    // s, then "zy" (z is on the US y key) and Enter: saved as ZY.
    ASSERT_TRUE(session.Physical({"key", "39"}));
    session.WaitForScreen(7, [](const DecodedScreen& s) { return RowStarts(s, 4, 1, "Enter level name: "); });
    ASSERT_TRUE(session.Physical({"key", "29", "key", "52", "key", "36"}));
    // "SAVED!" waits for an Enter unless the name's Enter was still the
    // keyboard's last byte when its wait began.
    const DecodedScreen saved = session.WaitForScreen(7, [](const DecodedScreen& s) {
        return RowStarts(s, 6, 1, "SAVED!") || RowStarts(s, 1, 15, "p.x= 8 ");
    });
    if (RowStarts(saved, 6, 1, "SAVED!")) {
        ASSERT_TRUE(session.Physical({"key", "36"}));
    }
    session.WaitForScreen(7, [](const DecodedScreen& s) { return RowStarts(s, 1, 15, "p.x= 8 "); });
    // s again: AltGr+q (@), AltGr+7 ({), ´ e (é), Ctrl+Z (26), left as typed.
    ASSERT_TRUE(session.Physical({"key", "39"}));
    session.WaitForScreen(7, [](const DecodedScreen& s) { return RowStarts(s, 4, 1, "Enter level name: "); });
    ASSERT_TRUE(session.Physical({"keydown", "108", "key", "24", "keyup", "108", "keydown", "108", "key", "16",
                                  "keyup", "108", "key", "21", "key", "26", "keydown", "37", "key", "29", "keyup",
                                  "37"}));
    const DecodedScreen final = session.WaitForScreen(
        7, [](const DecodedScreen& s) { return CellCharacter(*s.screen, 4, 22) == 26; });
    ASSERT_EQ(CellCharacter(*final.screen, 4, 19), '@');
    usleep(300000);
    ASSERT_TRUE(session.CloseWindow());
    ASSERT_EQ(session.WaitForExit(), 0);

    const fs::path recorded = fs::path(session.Folder());
    const std::string script = ReadFile(recorded / "session.txt");
    EXPECT_NE(script.find("press q char 64\n"), std::string::npos) << script;
    EXPECT_NE(script.find("press = char none\n"), std::string::npos) << script;
    EXPECT_NE(script.find("press y letter z\n"), std::string::npos) << script;

    const fs::path again = scratch / "replayed";
    ASSERT_EQ(Replay(recorded / "session.txt", again), 0);
    for (const char* name : {"ZY.DAT", "ZY.PNT", "ZY.ENE"}) {
        ASSERT_TRUE(fs::exists(recorded / name)) << name;
        EXPECT_EQ(ReadFile(again / name), ReadFile(recorded / name)) << name;
    }
    // The replay ends as the window was closed, which takes the line
    // editor's cursor away; the window was read before that.
    std::string finalText;
    for (const std::string& line : final.Text()) finalText += line + "\n";
    const std::string cursor = "\xE2\x96\x88";  // █
    const auto at = finalText.find(cursor);
    ASSERT_NE(at, std::string::npos);
    finalText.replace(at, cursor.size(), " ");
    EXPECT_EQ(ReadFile(again / "screen.txt"), finalText);
    EXPECT_NE(finalText.find("Enter level name: @{\xC3\xA9\xE2\x86\x92"), std::string::npos) << finalText;
    fs::remove_all(scratch);
}

}  // namespace
}  // namespace tilepad::e2e
