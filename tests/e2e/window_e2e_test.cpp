// The real tilepad binary in Xvfb: X key events in, the window's pixels out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/x_session.h"

namespace tilepad::e2e {
namespace {

int CountColour(const Console& screen, int colour) {
    int n = 0;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) n += screen.Pixel(x, y) == colour;
    return n;
}

bool RowStarts(const DecodedScreen& s, int row, int column, const std::string& text) {
    return s.Row(row).compare(static_cast<std::size_t>(column - 1), text.size(), text) == 0;
}

class WindowSession : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = MissingTools();
        if (!missing.empty()) {
            GTEST_SKIP() << "needs " << missing << " (Debian packages xvfb and xdotool) to run the window in an X server";
        }
        std::string error;
        ASSERT_TRUE(session.StartServer(error)) << error;
        ASSERT_TRUE(session.Launch(TILEPAD_BINARY, error)) << error;
    }

    // The editor's first frame: the empty level, the marker at column 1, row 1.
    DecodedScreen FirstFrame() {
        return session.WaitForScreen(7, [](const DecodedScreen& s) { return RowStarts(s, 1, 15, "p.x= 8 "); });
    }

    XSession session;
};

TEST_F(WindowSession, MarkerMovesAndPlacedPresentShowsRed) {
    DecodedScreen start = FirstFrame();
    ASSERT_TRUE(RowStarts(start, 1, 15, "p.x= 8 ")) << "row 1: [" << start.Row(1) << "] off palette " << start.offPalette;
    EXPECT_EQ(start.offPalette, 0) << "the picture is blurred";
    EXPECT_EQ(start.Row(2).substr(14, 7), "p.y= 16");
    EXPECT_EQ(CountColour(*start.screen, 10), 36);  // the 6 x 6 marker
    EXPECT_EQ(start.screen->Pixel(8, 16), 10);
    EXPECT_EQ(start.screen->Pixel(13, 21), 10);

    ASSERT_TRUE(session.Keys({"Right", "Down"}));
    DecodedScreen moved = session.WaitForScreen(7, [](const DecodedScreen& s) {
        return RowStarts(s, 1, 15, "p.x= 16 ") && RowStarts(s, 2, 15, "p.y= 32 ");
    });
    EXPECT_EQ(moved.Row(1).substr(14, 8), "p.x= 16 ");
    EXPECT_EQ(moved.Row(2).substr(14, 8), "p.y= 32 ");
    EXPECT_EQ(moved.screen->Pixel(16, 32), 10);
    EXPECT_EQ(moved.screen->Pixel(8, 16), 0);  // erased where it was
    EXPECT_EQ(CountColour(*moved.screen, 10), 36);

    ASSERT_TRUE(session.Keys({"p"}));
    DecodedScreen placed =
        session.WaitForScreen(7, [](const DecodedScreen& s) { return RowStarts(s, 3, 15, "presetsLeft: 7 "); });
    EXPECT_EQ(placed.Row(3).substr(14, 15), "presetsLeft: 7 ");
    EXPECT_EQ(placed.offPalette, 0);
    // The present fills its cell box, 9 x 17 pixels from (16, 32), in red.
    EXPECT_EQ(CountColour(*placed.screen, 4), 9 * 17);
    EXPECT_EQ(placed.screen->Pixel(16, 32), 4);
    EXPECT_EQ(placed.screen->Pixel(24, 48), 4);
    EXPECT_EQ(placed.screen->Pixel(25, 40), 0);
    EXPECT_EQ(placed.screen->Pixel(15, 40), 0);

    session.Keys({"q"});  // the window may be gone before xdotool sends the release
    EXPECT_EQ(session.WaitForExit(), std::optional<int>(0)) << session.StandardError();
    EXPECT_EQ(session.StandardOutput(), "");
}

TEST_F(WindowSession, ClosingTheWindowEndsLikeQuit) {
    ASSERT_TRUE(RowStarts(FirstFrame(), 1, 15, "p.x= 8 "));
    ASSERT_TRUE(session.CloseWindow());
    EXPECT_EQ(session.WaitForExit(), std::optional<int>(0)) << session.StandardError();
    EXPECT_EQ(session.StandardOutput(), "");
}

TEST_F(WindowSession, TerminationSignalEndsWithExitCodeOne) {
    ASSERT_TRUE(RowStarts(FirstFrame(), 1, 15, "p.x= 8 "));
    ASSERT_EQ(kill(session.Pid(), SIGTERM), 0);
    EXPECT_EQ(session.WaitForExit(), std::optional<int>(1)) << session.StandardError();
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers slow the end itself (closing the window, the leak check).
constexpr auto kSignalBound = std::chrono::milliseconds(400);
#else
constexpr auto kSignalBound = std::chrono::milliseconds(100);
#endif

// Nothing the editor does with files blocks: a load that waits for another
// program's commit of the same set, and one that met a FIFO at the level's
// name, both end on a termination signal within 100 ms.
TEST_F(WindowSession, ATerminationSignalEndsALoadThatWaitsOrMetAFifo) {
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "a FIFO as the ground file" : "a live commit of the set");
        if (fifo) {
            std::string error;
            ASSERT_TRUE(session.Launch(TILEPAD_BINARY, error)) << error;
        }
        ASSERT_TRUE(RowStarts(FirstFrame(), 1, 15, "p.x= 8 "));
        const std::filesystem::path folder = session.Folder();
        std::ofstream(folder / "LEVEL1.PNT") << " 0 \r\n 0 \r\n";
        std::ofstream(folder / "LEVEL1.ENE") << " 0 \r\n";
        int journal = -1;
        if (fifo) {
            ASSERT_EQ(::mkfifo((folder / "LEVEL1.DAT").c_str(), 0644), 0);
        } else {
            std::ofstream(folder / "LEVEL1.DAT") << " 4080 \r\n";
            // A saver of this set in the middle of its commit: its journal, locked.
            journal = ::open((folder / ".LEVEL1.tilepad-commit").c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
            ASSERT_GE(journal, 0);
            ASSERT_EQ(::flock(journal, LOCK_EX), 0);
        }
        ASSERT_TRUE(session.Keys({"l", "y", "Return"}));
        session.WaitForScreen(7, [](const DecodedScreen& s) { return RowStarts(s, 4, 1, "Enter level name:"); });
        ASSERT_TRUE(session.Keys({"l", "e", "v", "e", "l", "1", "Return"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        if (fifo) {
            const DecodedScreen shown = session.WaitForScreen(
                7, [](const DecodedScreen& s) { return RowStarts(s, 6, 1, "Path/File access error"); });
            EXPECT_TRUE(RowStarts(shown, 6, 1, "Path/File access error")) << shown.Row(6);
        }
        EXPECT_TRUE(session.Running()) << "still waiting, not ended";
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(session.Pid(), SIGTERM), 0);
        EXPECT_EQ(session.WaitForExit(), std::optional<int>(1)) << session.StandardError();
        const auto took = std::chrono::steady_clock::now() - sent;
        EXPECT_LT(took, kSignalBound)
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        if (journal >= 0) ::close(journal);
    }
}

TEST_F(WindowSession, AltEnterStaysWithTheWindow) {
    ASSERT_TRUE(RowStarts(FirstFrame(), 1, 15, "p.x= 8 "));
    auto helpShown = [](const DecodedScreen& s) {
        for (const std::string& row : s.Text())
            if (row.find("Press enter to return") != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(session.Keys({"F1"}));
    ASSERT_TRUE(helpShown(session.WaitForScreen(7, helpShown)));
    // The help screen waits for the Enter press code: the Enter of Alt+Enter
    // must not end it.
    ASSERT_TRUE(session.Keys({"alt+Return"}));
    ASSERT_TRUE(session.Keys({"alt+Return"}));  // and back from fullscreen
    // A moment for the Enter to be seen, then the help must still stand (a
    // frame caught during the switch may not decode, so wait for a whole one).
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(helpShown(session.WaitForScreen(7, helpShown, std::chrono::seconds(3))));
    ASSERT_TRUE(session.Keys({"Return"}));
    const DecodedScreen back =
        session.WaitForScreen(7, [](const DecodedScreen& s) { return RowStarts(s, 1, 15, "p.x= 8 "); });
    EXPECT_TRUE(RowStarts(back, 1, 15, "p.x= 8 ")) << back.Row(1);
    session.Keys({"q"});  // the window may be gone before xdotool sends the release
    EXPECT_EQ(session.WaitForExit(), std::optional<int>(0)) << session.StandardError();
}

TEST_F(WindowSession, ResizedWindowStaysCrispAndLetterboxed) {
    ASSERT_TRUE(RowStarts(FirstFrame(), 1, 15, "p.x= 8 "));
    ASSERT_TRUE(session.ResizeWindow(1280, 1000));
    std::optional<WindowImage> image;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        image = session.Capture();
        if (image && image->width == 1280 && image->height == 1000 &&
            RowStarts(DecodeWindowImage(*image, 7), 1, 15, "p.x= 8 ")) {
            break;
        }
        if (std::chrono::steady_clock::now() > end) break;
    }
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 1280);
    ASSERT_EQ(image->height, 1000);
    // 1280 x 960 in the middle, black bands of 20 rows above and below.
    for (int x = 0; x < 1280; x += 7) {
        for (int y : {0, 19, 980, 999}) EXPECT_EQ(image->At(x, y).r + image->At(x, y).g + image->At(x, y).b, 0);
    }
    const DecodedScreen s = DecodeWindowImage(*image, 7);
    EXPECT_EQ(s.offPalette, 0);
    EXPECT_EQ(s.Row(1).substr(14, 7), "p.x= 8 ");
    EXPECT_EQ(CountColour(*s.screen, 10), 36);
    // At 4 x 4.8 the marker's left edge is exactly at window column 32.
    EXPECT_EQ(image->At(31, 20 + 80).g, 0);
    EXPECT_EQ(image->At(32, 20 + 80).g, 255);
    session.Keys({"q"});  // the window may be gone before xdotool sends the release
    EXPECT_EQ(session.WaitForExit(), std::optional<int>(0)) << session.StandardError();
}

TEST(WindowStart, NoDisplayIsAFailedStart) {
    char pattern[] = "/tmp/tilepad-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    // Without XDG_RUNTIME_DIR libwayland has its own say, after the reason.
    const std::string command = "cd '" + folder + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR '" TILEPAD_BINARY
                                "' </dev/null >stdout.txt 2>stderr.txt";
    const int status = std::system(command.c_str());
    auto read = [&](const char* name) {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    const std::string out = read("stdout.txt"), err = read("stderr.txt");
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(out, "\r\nError during run-time initialization\r\n");
    // The reason comes first, before anything the libraries say.
    EXPECT_EQ(err.rfind("tilepad: no display", 0), 0u) << err;
}

// Under a tight address-space limit the editor either starts or says why
// it cannot ("Error during run-time initialization", or "Out of memory" once
// its screen is there) and ends with exit code 1; it never dies of a signal.
// Below about 24 MB the system's loader itself refuses the program (127).
TEST(WindowStart, ATightAddressSpaceEndsWithItsReasonNeverASignal) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs far more address space";
#endif
    XSession session;
    std::string error;
    ASSERT_TRUE(session.StartServer(error)) << error;
    char pattern[] = "/tmp/tilepad-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    int failedStarts = 0, started = 0;
    // Every 2 MB up to where the editor's threads (signal watcher, copy
    // writer) and libraries fit, with room to spare.
    for (int megabytes = 20; megabytes <= 64; megabytes += 2) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        // A termination signal ends an editor that started, with exit code 1.
        const std::string command = "cd '" + folder + "' && (ulimit -v " + std::to_string(megabytes * 1024) +
                                    " && DISPLAY=" + session.DisplayName() + " exec timeout -s TERM 2 '" TILEPAD_BINARY
                                    "') </dev/null >stdout.txt 2>stderr.txt";
        const int status = std::system(command.c_str());
        std::ifstream in(folder + "/stdout.txt", std::ios::binary);
        std::stringstream out;
        out << in.rdbuf();
        ASSERT_TRUE(WIFEXITED(status));
        const int code = WEXITSTATUS(status);
        if (code == 127) continue;  // the loader could not map a library
        if (code == 124) {
            ++started;
            continue;
        }
        EXPECT_EQ(code, 1) << out.str();
        const bool startFailed = out.str() == "\r\nError during run-time initialization\r\n";
        EXPECT_TRUE(startFailed || out.str().find("Out of memory") != std::string::npos) << out.str();
        ++failedStarts;
    }
    std::filesystem::remove_all(folder);
    EXPECT_GT(failedStarts, 0) << "no limit made the start fail";
    EXPECT_GT(started, 0) << "no limit let the editor start";
}

}  // namespace
}  // namespace tilepad::e2e
