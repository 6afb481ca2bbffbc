// A session recorded in the window from real X key events, then replayed
// headless: the same files, the same screen at the end.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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

TEST(RecordAndReplay, ReplayingARecordedSessionReproducesIt) {
    const std::string missing = MissingTools();
    if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (Debian packages xvfb and xdotool)";
    const fs::path scratch = fs::temp_directory_path() / ("tilepad-record-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    // The session starts the recorder in its own fresh folder.
    const fs::path launcher = scratch / "record.sh";
    {
        std::ofstream out(launcher);
        out << "#!/bin/sh\nexec '" << TILEPAD_REPLAY << "' --record session.txt\n";
    }
    fs::permissions(launcher, fs::perms::owner_all);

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

}  // namespace
}  // namespace tilepad::e2e
