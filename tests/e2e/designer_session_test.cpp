// A designer's sessions with the real tilepad binary in Xvfb: only X key
// events in, only the window's pixels and the files on disk out.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/x_session.h"

namespace tilepad::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The level as the designer means it: cell (column 1-38, row 1-12).
struct Level {
    std::array<std::array<int, 13>, 39> cells{};
    int& operator()(int x, int y) { return cells[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)]; }
    int operator()(int x, int y) const { return cells[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)]; }
    bool operator==(const Level&) const = default;
};

std::string Line(int value) { return " " + std::to_string(value) + " \r\n"; }

// The three files the editor writes for a level whose counts are its items.
std::array<std::string, 3> SetBytes(const Level& level) {
    std::string dat, positions[3];
    int counts[3] = {0, 0, 0};
    const int kinds[3] = {4, 5, 2};
    for (int x = 1; x <= 38; ++x) {
        int ground = 255;
        for (int y = 1; y <= 12; ++y) {
            if (level(x, y) == 7) ground = y;
        }
        dat += Line(ground * 16);
        for (int k = 0; k < 3; ++k) {
            for (int y = 1; y <= 12; ++y) {
                if (level(x, y) == kinds[k]) {
                    positions[k] += Line(x * 8);
                    ++counts[k];
                    break;
                }
            }
        }
    }
    return {dat, Line(counts[0]) + Line(counts[1]) + positions[0] + positions[1], Line(counts[2]) + positions[2]};
}

// The cell kinds shown in a mode 7 picture: the colour inside each cell box,
// away from the marker's corner; text and the marker count as empty.
Level CellsShown(const Console& screen) {
    Level shown;
    for (int y = 1; y <= 12; ++y) {
        for (int x = 1; x <= 38; ++x) {
            const int c = screen.Pixel(x * 8 + 6, std::min(y * 16 + 10, 199));
            shown(x, y) = (c == 2 || c == 4 || c == 5 || c == 7) ? c : 0;
        }
    }
    return shown;
}

std::string Padded(const std::string& text, std::size_t width = 40) {
    return text + std::string(text.size() < width ? width - text.size() : 0, ' ');
}

// The colours other than black in a text row.
std::set<int> RowColours(const DecodedScreen& s, int row) {
    std::set<int> colours;
    const Console& screen = *s.screen;
    for (int y = (row - 1) * screen.cellHeight; y < row * screen.cellHeight; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            if (screen.Pixel(x, y) != 0) colours.insert(screen.Pixel(x, y));
        }
    }
    return colours;
}

bool RowIs(const DecodedScreen& s, int row, const std::string& text) {
    return s.Row(row) == Padded(text, static_cast<std::size_t>(s.screen->columns));
}

// xdotool key names that type a text on a US layout.
std::vector<std::string> Typing(const std::string& text) {
    static const std::map<char, std::string> symbols = {
        {'*', "shift+8"}, {'.', "period"}, {' ', "space"}, {'\\', "backslash"}, {'"', "shift+apostrophe"}};
    std::vector<std::string> keys;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') {
            keys.push_back(std::string("shift+") + static_cast<char>(c - 'A' + 'a'));
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            keys.emplace_back(1, c);
        } else {
            keys.push_back(symbols.at(c));
        }
    }
    return keys;
}

std::vector<std::string> Repeat(const std::string& key, int times) { return std::vector<std::string>(times, key); }

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every entry of the folder with its bytes, the session's own output files
// left out.
std::map<std::string, std::string> Disk(const std::string& folder) {
    std::map<std::string, std::string> disk;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name == "stdout.txt" || name == "stderr.txt") continue;
        disk[name] = entry.is_directory() ? "<directory>" : Bytes(entry.path());
    }
    return disk;
}

std::map<std::string, std::string> SetOnDisk(const Level& level) {
    const auto bytes = SetBytes(level);
    return {{"LEVEL1.DAT", bytes[0]}, {"LEVEL1.PNT", bytes[1]}, {"LEVEL1.ENE", bytes[2]}};
}

const std::vector<std::string> kHelpRows = {
    " HELP",
    "______",
    "",
    " Arrow Keys - Move cursor",
    "  Space Bar - Place ground sprite",
    "    `e` Key - Place enemy sprite",
    "    `p` Key - Place present sprite",
    "    `b` Key - Place bonus present sprite",
    "    `r` Key - Show raw data output",
    "    `s` Key - Save level",
    "    `l` KEY - Load level",
    "    `q` Key - Quit",
    "         F1 - Help",
    "",
    "Press the corresponding key on a placed",
    "item to remove it. Ground cannot be ",
    "stacked and others on the same x will ",
    "automatically be removed on new ",
    "placement. Y values on enemies and ",
    "presents will be set to above ground on",
    "saving.",
    "",
    "Press enter to return",
    "",
    "",
};

class DesignerSession : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = MissingTools();
        if (!missing.empty()) {
            GTEST_SKIP() << "needs " << missing << " (Debian packages xvfb and xdotool) to run the window in an X server";
        }
        std::string error;
        ASSERT_TRUE(session.StartServer(error)) << error;
        // A designer's desktop has a window manager; fullscreen needs one.
        hasWindowManager = session.StartWindowManager(windowManagerMissing);
    }

    void Start(const LaunchOptions& options = {}) {
        std::string error;
        ASSERT_TRUE(session.Launch(TILEPAD_BINARY, error, options)) << error;
    }

    // Keys in bursts that xdotool sends well within its time.
    void Press(const std::vector<std::string>& keys) {
        for (std::size_t i = 0; i < keys.size(); i += 40) {
            const std::vector<std::string> part(keys.begin() + static_cast<long>(i),
                                                keys.begin() + static_cast<long>(std::min(keys.size(), i + 40)));
            ASSERT_TRUE(session.Keys(part));
        }
    }

    DecodedScreen Wait(const std::function<bool(const DecodedScreen&)>& ready, int mode = 7) {
        return session.WaitForScreen(mode, ready, std::chrono::seconds(10));
    }

    // The editor's view with the given level and panel rows 1 to 5.
    DecodedScreen WaitForEditor(const Level& level, const std::vector<std::string>& panel) {
        return Wait([&](const DecodedScreen& s) {
            if (CellsShown(*s.screen) != level) return false;
            for (std::size_t i = 0; i < panel.size(); ++i) {
                if (s.Row(static_cast<int>(i) + 1).compare(14, panel[i].size(), panel[i]) != 0) return false;
            }
            return true;
        });
    }

    void ExpectEditor(const Level& level, const std::vector<std::string>& panel, const char* when) {
        SCOPED_TRACE(when);
        const DecodedScreen s = WaitForEditor(level, panel);
        EXPECT_EQ(s.offPalette, 0);
        EXPECT_TRUE(CellsShown(*s.screen) == level) << "the cells shown differ from the level";
        for (std::size_t i = 0; i < panel.size(); ++i) {
            EXPECT_EQ(s.Row(static_cast<int>(i) + 1).substr(14, panel[i].size()), panel[i]);
        }
    }

    // The rows of a screen, read back once all of them are there.
    void ExpectRows(const std::map<int, std::pair<std::string, int>>& rows, int mode, const char* when) {
        SCOPED_TRACE(when);
        auto all = [&](const DecodedScreen& s) {
            for (const auto& [r, text] : rows) {
                if (!RowIs(s, r, text.first)) return false;
            }
            return true;
        };
        const DecodedScreen s = Wait(all, mode);
        EXPECT_EQ(s.offPalette, 0);
        for (const auto& [r, text] : rows) {
            EXPECT_EQ(s.Row(r), Padded(text.first, static_cast<std::size_t>(s.screen->columns))) << "row " << r;
            if (!text.first.empty() && text.second >= 0) {
                EXPECT_EQ(RowColours(s, r), std::set<int>{text.second}) << "row " << r;
            }
        }
    }

    void ExpectExit(int code) {
        EXPECT_EQ(session.WaitForExit(std::chrono::seconds(10)), std::optional<int>(code)) << session.StandardError();
    }

    // The keys that end the editor: the window may be gone before xdotool
    // sends their releases.
    void PressLast(const std::vector<std::string>& keys) {
        session.Keys(keys);
        session.ReleaseKeys(keys);
    }

    XSession session;
    bool hasWindowManager = false;
    std::string windowManagerMissing;
};

TEST_F(DesignerSession, BuildSaveQuitThenLoadItBackAndUseEveryScreen) {
    Start();
    const std::vector<std::string> startPanel = {"p.x= 8 ", "p.y= 16 ", "presetsLeft: 8 ", "  bonusLeft: 8 ",
                                                 "enemiesLeft: 8 "};
    ExpectEditor(Level{}, startPanel, "start");

    // Ground along row 12 of columns 1 to 27, and on it 8 presents, 8 bonus
    // presents and 8 enemies; the ninth of each kind is refused.
    Level level;
    auto build = [&](int from, int to, const std::string& key, int kind) {
        std::vector<std::string> keys;
        for (int x = from; x <= to; ++x) {
            keys.insert(keys.end(), {"space", "Up", key, "Down", "Right"});
            level(x, 12) = 7;
            if (x < to) level(x, 11) = kind;
        }
        Press(keys);
    };
    Press(Repeat("Down", 11));
    build(1, 9, "p", 4);
    ExpectRows({{20, {"MAX PRESENTS PLACED!", 15}}}, 7, "the ninth present");
    ExpectEditor(level, {"p.x= 80 ", "p.y= 192 ", "presetsLeft: 0 ", "  bonusLeft: 8 "}, "presents placed");
    build(10, 18, "b", 5);
    ExpectRows({{20, {"MAX PRESENTS PLACED!", 15}}, {21, {"MAX BONUSES PLACED!", 15}}}, 7, "the ninth bonus");
    build(19, 27, "e", 2);
    ExpectRows({{20, {"MAX PRESENTS PLACED!", 15}}, {21, {"MAX ENEMIES PLACED!", 15}}}, 7, "the ninth enemy");
    ExpectEditor(level, {"p.x= 224 ", "p.y= 192 ", "presetsLeft: 0 ", "  bonusLeft: 0 ", "enemiesLeft: 0 "},
                 "level built");

    // Save as LEVEL1. The Enter that ends the name is still down when the
    // screen's wait begins, so it ends the wait at once: the designer is
    // back in the editor straight away.
    Press({"s"});
    ExpectRows({{2, {"SAVE LEVEL", 10}}, {4, {"Enter level name: ?", 15}}}, 7, "save screen");  // ? the cursor
    Press(Typing("LEVEL1"));
    ExpectRows({{4, {"Enter level name: LEVEL1?", 15}}}, 7, "name typed");
    Press({"Return"});
    ExpectEditor(level, {"p.x= 224 "}, "back from saving");
    EXPECT_EQ(Disk(session.Folder()), SetOnDisk(level)) << "the set on disk, byte for byte, and nothing else";
    PressLast({"q"});
    ExpectExit(0);
    EXPECT_EQ(session.StandardOutput(), "");

    // A new start in the same folder: the level comes back from the files.
    Start({.terminal = false, .sameFolder = true});
    ExpectEditor(Level{}, startPanel, "second start");
    Press({"l"});
    ExpectRows({{10, {"    UNSAVED WORK WILL BE LOST", 4}}, {11, {"    CONTINUE? [y/N] ?", 12}}}, 7, "load question");
    Press({"y", "Return"});
    ExpectRows({{2, {"LOAD LEVEL", 10}}, {4, {"Enter level name: ?", 15}}}, 7, "load screen");
    Press(Typing("LEVEL1"));
    Press({"Return"});
    const std::vector<std::string> loadedPanel = {"p.x= 8 ", "p.y= 16 ", "presetsLeft: 0 ", "  bonusLeft: 0 ",
                                                  "enemiesLeft: 0 "};
    ExpectEditor(level, loadedPanel, "after loading");

    // F1 held and let go; the help screen stays until Enter.
    ASSERT_TRUE(session.KeyDown("F1"));
    std::map<int, std::pair<std::string, int>> help;
    for (int r = 1; r <= 25; ++r) {
        help[r] = {kHelpRows[static_cast<std::size_t>(r - 1)], r <= 2 ? 10 : r <= 21 ? 15 : 12};
    }
    ExpectRows(help, 7, "help screen with F1 held");
    ASSERT_TRUE(session.KeyUp("F1"));
    std::this_thread::sleep_for(milliseconds(300));
    ExpectRows(help, 7, "help screen after F1 is let go");
    Press({"Return"});
    ExpectEditor(level, loadedPanel, "back from help");

    // The raw data view in 640 x 480, then mode 7 again.
    Press({"r"});
    std::map<int, std::pair<std::string, int>> raw;
    for (int y = 1; y <= 12; ++y) {
        std::string row;
        for (int x = 1; x <= 38; ++x) row += " " + std::to_string(level(x, y));
        raw[y] = {row, 15};
    }
    for (int r = 13; r <= 30; ++r) raw[r] = {"", 0};
    raw[20] = {"Press enter to return", 15};
    ExpectRows(raw, 12, "raw data view");
    Press({"Return"});
    ExpectEditor(level, loadedPanel, "back from the raw data view");

    // Saves that fail on a bad name: the message stays until Enter is
    // pressed again, then the editor goes on; nothing is written.
    const auto disk = Disk(session.Folder());
    for (const std::string name : {"LONGLEVEL1", "A*B"}) {
        SCOPED_TRACE(name);
        Press({"s"});
        Press(Typing(name));
        Press({"Return"});
        ExpectRows({{4, {"Enter level name: " + name, 15}}, {6, {"Bad file name", 12}}, {20, {"Press enter to return", 15}}},
                   7, "failed save");
        Press({"Return"});
        ExpectEditor(level, loadedPanel, "back from the failed save");
        EXPECT_EQ(Disk(session.Folder()), disk);
    }

    // One present taken away and saved over LEVEL1; then a save into a
    // folder that is not there, and the window closed while its message
    // waits: exit code 0, the new set whole, no temporaries.
    Press(Repeat("Down", 10));
    Press({"p"});
    level(1, 11) = 0;
    ExpectEditor(level, {"p.x= 8 ", "p.y= 176 ", "presetsLeft: 1 "}, "a present removed");
    Press({"s"});
    Press(Typing("level1"));
    Press({"Return"});
    ExpectEditor(level, {"p.x= 8 ", "p.y= 176 ", "presetsLeft: 1 "}, "back from the second save");
    EXPECT_EQ(Disk(session.Folder()), SetOnDisk(level));
    Press({"s"});
    Press(Typing("NODIR\\LEVEL1"));
    Press({"Return"});
    ExpectRows({{6, {"Path not found", 12}}}, 7, "save into a missing folder");
    ASSERT_TRUE(session.CloseWindow());
    ExpectExit(0);
    EXPECT_EQ(session.StandardOutput(), "");
    EXPECT_EQ(Disk(session.Folder()), SetOnDisk(level));
}

// Messages from a program whose window is gone by the time the editor
// answers them (a drag passing over the window, a paste asking for the
// selection): the answer fails in the X server. The editor notes it once
// on standard error, goes on, saves and quits with exit code 0.
struct GoneCase {
    const char* what;
    bool (XSession::*send)(unsigned long window);
    bool answered;  // whether SDL answers this message at all (SDL 2.26 ignores the request)
};

void PrintTo(const GoneCase& c, std::ostream* out) { *out << c.what; }

class AnswerToAGoneWindow : public DesignerSession, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(AnswerToAGoneWindow, DoesNotEndTheEditor) {
    const GoneCase& c = GetParam();
    Start();
    Level level;
    Press({"Down", "space"});
    level(1, 2) = 7;
    ExpectEditor(level, {"p.x= 8 ", "p.y= 32 "}, "ground placed");
    for (int i = 0; i < 3; ++i) {
        const unsigned long gone = session.GoneWindow();
        ASSERT_NE(gone, 0UL);
        ASSERT_TRUE((session.*c.send)(gone));
    }
    // Keys come after the messages: when they show, the answers were sent.
    Press({"Right", "p"});
    level(2, 2) = 4;
    ExpectEditor(level, {"p.x= 16 ", "p.y= 32 ", "presetsLeft: 7 "}, "after the messages");
    ASSERT_TRUE(session.Running()) << session.StandardError();
    Press({"s"});
    Press(Typing("LEVEL1"));
    Press({"Return"});
    ExpectEditor(level, {"p.x= 16 "}, "back from saving");
    EXPECT_EQ(Disk(session.Folder()), SetOnDisk(level));
    PressLast({"q"});
    ExpectExit(0);
    const std::string errors = session.StandardError();
    const std::string note = "tilepad: ignored an X error of a request to a window that has gone: ";
    std::size_t notes = 0;
    for (std::size_t at = errors.find(note); at != std::string::npos; at = errors.find(note, at + 1)) ++notes;
    if (c.answered) {
        EXPECT_EQ(notes, 1U) << errors;
    } else {
        EXPECT_LE(notes, 1U) << errors;
    }
    EXPECT_EQ(errors.find("X Error"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(Messages, AnswerToAGoneWindow,
                         ::testing::Values(GoneCase{"DragOver", &XSession::DragOver, true},
                                           GoneCase{"SelectionRequest", &XSession::RequestSelection, false}),
                         [](const ::testing::TestParamInfo<GoneCase>& p) { return std::string(p.param.what); });

// Alt+Enter to fullscreen and back: the picture reads back the same at
// either size and the keys still work.
TEST_F(DesignerSession, FullscreenAndBack) {
    if (!hasWindowManager) GTEST_SKIP() << "fullscreen needs a window manager: " << windowManagerMissing;
    Start();
    Level level;
    Press({"Down", "space", "Right", "p", "Right", "b", "Right", "e", "Right"});
    level(1, 2) = 7;
    level(2, 2) = 4;
    level(3, 2) = 5;
    level(4, 2) = 2;
    const std::vector<std::string> panel = {"p.x= 40 ", "p.y= 32 ", "presetsLeft: 7 ", "  bonusLeft: 7 ",
                                            "enemiesLeft: 7 "};
    ExpectEditor(level, panel, "windowed");
    const std::optional<WindowImage> windowed = session.Capture();
    ASSERT_TRUE(windowed);
    auto sizeChanges = [&](int width, int height, bool toThat) {
        std::optional<WindowImage> now;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            std::this_thread::sleep_for(milliseconds(20));
            now = session.Capture();
        } while ((!now || (now->width == width && now->height == height) != toThat) &&
                 std::chrono::steady_clock::now() < end);
        return now;
    };
    Press({"alt+Return"});
    const std::optional<WindowImage> full = sizeChanges(windowed->width, windowed->height, false);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width, 1280);
    EXPECT_EQ(full->height, 1024);
    ExpectEditor(level, panel, "fullscreen");
    Press({"Down", "Up", "Left"});
    ExpectEditor(level, {"p.x= 32 ", "p.y= 32 "}, "moved in fullscreen");

    Press({"alt+Return"});
    const std::optional<WindowImage> back = sizeChanges(windowed->width, windowed->height, true);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, windowed->width);
    EXPECT_EQ(back->height, windowed->height);
    ExpectEditor(level, {"p.x= 32 ", "p.y= 32 "}, "windowed again");
    Press({"Right"});
    ExpectEditor(level, panel, "moved again");
    PressLast({"q"});
    ExpectExit(0);
}

// The window closed with a name typed at the save prompt: the editor ends
// normally and writes nothing.
TEST_F(DesignerSession, ClosingTheWindowAtTheNamePromptWritesNothing) {
    Start();
    ExpectEditor(Level{}, {"p.x= 8 "}, "start");
    Press({"space", "p", "s"});
    Press(Typing("LEVEL1"));
    ExpectRows({{4, {"Enter level name: LEVEL1?", 15}}}, 7, "name typed");
    ASSERT_TRUE(session.CloseWindow());
    ExpectExit(0);
    EXPECT_EQ(session.StandardOutput(), "");
    EXPECT_TRUE(Disk(session.Folder()).empty());
}

// Ctrl-C at a prompt is a break: exit code 1. With standard output on a
// terminal the window is the console and shows the texts and waits for a
// key; redirected to a file, the bytes go there and nothing waits.
struct BreakCase {
    const char* what;
    std::vector<std::string> keys;  // up to the prompt, with text typed
    int row;                        // of the prompt
    std::string promptRow;          // with the typed text
};

void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.what; }

class BreakAtAPrompt : public DesignerSession, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(BreakAtAPrompt, OnATerminalTheWindowShowsItAndWaitsForAKey) {
    const BreakCase& c = GetParam();
    Start({.terminal = true});
    ExpectEditor(Level{}, {"p.x= 8 "}, "start");
    Press(c.keys);
    ExpectRows({{c.row, {c.promptRow + "?", -1}}}, 7, "prompt");
    Press({"ctrl+c"});
    ExpectRows({{c.row, {c.promptRow + "*Break*", -1}}, {c.row + 1, {"Hit any key to return to system", -1}}}, 7,
               "break");
    // The key wait comes after a short pause; the editor is still there.
    std::this_thread::sleep_for(milliseconds(600));
    EXPECT_TRUE(session.Running());
    PressLast({"x"});
    ExpectExit(1);
    EXPECT_EQ(session.TerminalOutput(), "") << "the console is the window";
    EXPECT_TRUE(Disk(session.Folder()).empty());
}

TEST_P(BreakAtAPrompt, RedirectedTheBytesGoToStandardOutput) {
    const BreakCase& c = GetParam();
    Start();
    ExpectEditor(Level{}, {"p.x= 8 "}, "start");
    Press(c.keys);
    ExpectRows({{c.row, {c.promptRow + "?", -1}}}, 7, "prompt");
    PressLast({"ctrl+c"});
    ExpectExit(1);
    EXPECT_EQ(session.StandardOutput(), "*Break*");
    EXPECT_TRUE(Disk(session.Folder()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, BreakAtAPrompt,
    ::testing::Values(BreakCase{"LoadQuestion", {"l", "y"}, 11, "    CONTINUE? [y/N] y"},
                      BreakCase{"NamePrompt", {"s", "a", "b"}, 4, "Enter level name: ab"}),
    [](const ::testing::TestParamInfo<BreakCase>& p) { return std::string(p.param.what); });

// Where the break's texts go for each standard output the editor may be
// started with: the window is the console unless standard output is a
// regular file or a pipe. A desktop entry gives /dev/null or a socket, and
// standard input need not be a terminal.
struct EndCase {
    const char* what;
    LaunchOptions options;
    bool windowIsConsole;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.what; }

class EndOnEachOutput : public DesignerSession, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndOnEachOutput, TheKeyPromptIsInTheWindowUnlessOutputIsAFileOrAPipe) {
    const EndCase& c = GetParam();
    Start(c.options);
    ExpectEditor(Level{}, {"p.x= 8 "}, "start");
    Press({"s", "a", "b"});
    ExpectRows({{4, {"Enter level name: ab?", -1}}}, 7, "prompt");
    if (c.windowIsConsole) {
        Press({"ctrl+c"});
        ExpectRows({{4, {"Enter level name: ab*Break*", -1}}, {5, {"Hit any key to return to system", 7}}}, 7,
                   "break");
        std::this_thread::sleep_for(milliseconds(600));
        EXPECT_TRUE(session.Running()) << "the editor waits for a key";
        PressLast({"x"});
        ExpectExit(1);
        EXPECT_EQ(session.StandardOutput(), "");
        EXPECT_EQ(session.TerminalOutput(), "");
    } else {
        PressLast({"ctrl+c"});
        ExpectExit(1);
        EXPECT_EQ(session.StandardOutput(), "*Break*");
    }
    EXPECT_TRUE(Disk(session.Folder()).empty());
}

using Output = LaunchOptions::Output;
INSTANTIATE_TEST_SUITE_P(
    StandardOutput, EndOnEachOutput,
    ::testing::Values(EndCase{"DevNull", {.output = Output::Null}, true},
                      EndCase{"Socket", {.output = Output::Socket}, true},
                      EndCase{"Terminal", {.terminal = true}, true},
                      EndCase{"TerminalWithInputRedirected", {.terminal = true, .inputRedirected = true}, true},
                      EndCase{"File", {.output = Output::File}, false},
                      EndCase{"Pipe", {.output = Output::Pipe}, false}),
    [](const ::testing::TestParamInfo<EndCase>& p) { return std::string(p.param.what); });

// Unsaved work survives every way the editor ends: a level built and not
// saved, the end, then tilepad --recover in the same folder shows it again
// with its counts; its copy was never in the level folder.
class UnsavedWorkSurvives : public DesignerSession, public ::testing::WithParamInterface<std::string> {};

TEST_P(UnsavedWorkSurvives, TheEnd) {
    const std::string end = GetParam();
    Start();
    Level level;
    level(1, 12) = 7;
    level(2, 11) = 4;
    level(3, 11) = 2;
    level(3, 12) = 7;
    Press(Repeat("Down", 11));
    Press({"space", "Right", "Up", "p", "Right", "e", "Down", "space"});
    const std::vector<std::string> panel = {"p.x= 24 ", "p.y= 192 ", "presetsLeft: 7 ", "  bonusLeft: 8 ",
                                            "enemiesLeft: 7 "};
    ExpectEditor(level, panel, "built");
    EXPECT_EQ(session.WindowTitle(), "TILEPAD") << "no set named yet";
    int exitCode = 0;
    if (end == "Quit") {
        PressLast({"q"});
    } else if (end == "CloseWindow") {
        ASSERT_TRUE(session.CloseWindow());
    } else if (end == "BreakAtTheSavePrompt") {
        // Ctrl-C as "cancel" at the name prompt is the break; with standard
        // output in a file the report goes there and the editor ends at once.
        Press({"s"});
        ExpectRows({{2, {"SAVE LEVEL", 10}}}, 7, "save screen");
        Press(Typing("ab"));
        PressLast({"ctrl+c"});
        exitCode = 1;
    } else {
        const int number = end == "Sigterm" ? SIGTERM : end == "Sighup" ? SIGHUP : SIGINT;
        ASSERT_EQ(kill(session.Pid(), number), 0);
        exitCode = 1;
    }
    ExpectExit(exitCode);
    if (end == "BreakAtTheSavePrompt") {
        EXPECT_EQ(session.StandardOutput(), "*Break*");
    }
    const std::string said = session.StandardError();
    EXPECT_NE(said.find("tilepad: the level was not saved; \"tilepad --recover 1\" brings it back"), std::string::npos)
        << said;
    EXPECT_TRUE(Disk(session.Folder()).empty()) << "nothing in the level folder";

    Start({.sameFolder = true, .arguments = {"--recover"}});
    ExpectEditor(level, {"p.x= 24 ", "p.y= 192 ", "presetsLeft: 7 ", "  bonusLeft: 8 ", "enemiesLeft: 7 "},
                 "recovered");
    // Saved, it is the set's; q then leaves no copy behind.
    Press({"s"});
    Press(Typing("SAVED"));
    Press({"Return"});
    ExpectEditor(level, {"p.x= 24 "}, "back from saving");
    for (int i = 0; i < 50 && session.WindowTitle() != "TILEPAD - SAVED"; ++i) std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(session.WindowTitle(), "TILEPAD - SAVED");
    PressLast({"q"});
    ExpectExit(0);
    // Nothing said of unsaved work (the sanitizers may add their report).
    EXPECT_EQ(session.StandardError().find("tilepad:"), std::string::npos) << session.StandardError();
    EXPECT_TRUE(fs::is_empty(session.StateFolder() + "/tilepad")) << "the saved level's copy is gone";
}

INSTANTIATE_TEST_SUITE_P(Ends, UnsavedWorkSurvives,
                         ::testing::Values("Quit", "CloseWindow", "BreakAtTheSavePrompt", "Sigterm", "Sighup", "Sigint"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// The title names the set opened from the command line and marks a change.
TEST_F(DesignerSession, TheTitleShowsTheSetAndItsChanges) {
    Level level;
    level(1, 1) = 4;
    Start();
    Press({"p"});
    Press({"s"});
    Press(Typing("level1"));
    Press({"Return"});
    ExpectEditor(level, {"p.x= 8 "}, "saved");
    PressLast({"q"});
    ExpectExit(0);
    // The set loads at start (items stand on the floor of a column without ground).
    Level loaded;
    loaded(1, 12) = 4;
    Start({.sameFolder = true, .arguments = {"LEVEL1"}});
    ExpectEditor(loaded, {"p.x= 8 ", "p.y= 16 ", "presetsLeft: 7 "}, "opened");
    auto waitTitle = [&](const std::string& title) {
        for (int i = 0; i < 50 && session.WindowTitle() != title; ++i) std::this_thread::sleep_for(milliseconds(100));
        return session.WindowTitle();
    };
    EXPECT_EQ(waitTitle("TILEPAD - LEVEL1"), "TILEPAD - LEVEL1");
    Press({"e"});
    EXPECT_EQ(waitTitle("TILEPAD - LEVEL1 *"), "TILEPAD - LEVEL1 *");
    Press({"e"});
    EXPECT_EQ(waitTitle("TILEPAD - LEVEL1"), "TILEPAD - LEVEL1");
    PressLast({"q"});
    ExpectExit(0);
    // A set that is not there: the load's message, then the empty level.
    Start({.sameFolder = true, .arguments = {"NOSUCH"}});
    ExpectRows({{2, {"LOAD LEVEL", 10}}, {4, {"Enter level name: NOSUCH", 15}}, {6, {"File not found", 12}}}, 7,
               "a set that is not there");
    Press({"Return"});
    ExpectEditor(Level{}, {"p.x= 8 "}, "the empty level");
    EXPECT_EQ(session.WindowTitle(), "TILEPAD");
    PressLast({"q"});
    ExpectExit(0);
}

// Runs tilepad-replay headless in the session's folder, with its state
// folder, to its end: the exit code, with what it wrote on standard error.
int Replay(const XSession& session, const std::string& script, const std::vector<std::string>& arguments,
           std::string& said) {
    const std::string scriptPath = session.Folder() + "/replay-script.txt", errPath = session.Folder() + "/replay-err.txt";
    std::ofstream(scriptPath) << script;
    std::string command = "cd '" + session.Folder() + "' && XDG_STATE_HOME='" + session.StateFolder() + "' '" TILEPAD_REPLAY
                          "' '" + scriptPath + "'";
    for (const std::string& a : arguments) command += " '" + a + "'";
    command += " 2>'" + errPath + "'";
    const int status = std::system(command.c_str());
    std::ifstream in(errPath);
    said.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The display goes away under the editor (the X server killed, as a
// compositor's end or a dropped forwarding looks to it): the level of that
// moment is kept, the way back said, and --recover brings the last change.
TEST_F(DesignerSession, TheDisplayGoingAwayKeepsTheLastChange) {
    Start();
    Level level;
    level(1, 12) = 7;
    level(2, 12) = 4;
    Press(Repeat("Down", 11));
    Press({"space", "Right"});
    Level ground;
    ground(1, 12) = 7;
    ExpectEditor(ground, {"p.x= 16 "}, "ground");
    Press({"p"});
    ExpectEditor(level, {"p.x= 16 ", "p.y= 192 ", "presetsLeft: 7 "}, "the last change");
    session.KillServer();
    ExpectExit(1);
    const std::string said = session.StandardError();
    EXPECT_NE(said.find("tilepad: the connection to the display "), std::string::npos) << said;
    EXPECT_NE(said.find("tilepad: the level was not saved; \"tilepad --recover 1\" brings it back (kept in " +
                        session.StateFolder() + "/tilepad/kept-1.level)"),
              std::string::npos)
        << said;
    std::string replayed;
    ASSERT_EQ(Replay(session, "", {"--state", "state.txt", "--recover"}, replayed), 0) << replayed;
    const std::string state = FileText(session.Folder() + "/state.txt");
    EXPECT_NE(state.find("cursor 2 12\n"), std::string::npos) << state;
    EXPECT_NE(state.find("presentsPlaced 1\n"), std::string::npos) << state;
    std::string row12 = "row 12: 0 7 4";
    for (int c = 3; c < 39; ++c) row12 += " 0";
    EXPECT_NE(state.find(row12 + "\n"), std::string::npos) << state;
}

// Two editors on one copy: a second --recover of the copy the window holds
// is told so and starts from a new copy of it; neither editor's work is lost.
TEST_F(DesignerSession, TwoEditorsOnOneCopyKeepBothTheirWork) {
    Start();
    Level level;
    level(1, 1) = 4;
    Press({"p"});
    ExpectEditor(level, {"p.x= 8 ", "p.y= 16 ", "presetsLeft: 7 "}, "built");
    PressLast({"q"});
    ExpectExit(0);
    Start({.sameFolder = true, .arguments = {"--recover", "1"}});
    ExpectEditor(level, {"p.x= 8 ", "p.y= 16 ", "presetsLeft: 7 "}, "recovered in the window");
    Press({"Right", "b"});
    level(2, 1) = 5;
    ExpectEditor(level, {"p.x= 16 ", "p.y= 16 ", "presetsLeft: 7 ", "  bonusLeft: 7 "}, "a bonus in the window");
    // The other editor: headless, an enemy placed, then its end.
    std::string said;
    ASSERT_EQ(Replay(session, "idle 3\ntap Down\nidle 1\ntap e\nidle 3\n", {"--recover", "1"}, said), 0) << said;
    EXPECT_NE(said.find("tilepad-replay: copy 1 is open in another editor (pid " + std::to_string(session.Pid()) +
                        "); this run starts from a new copy of it"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("(kept in " + session.StateFolder() + "/tilepad/kept-2.level)"), std::string::npos) << said;
    PressLast({"q"});
    ExpectExit(0);
    const std::string one = FileText(session.StateFolder() + "/tilepad/kept-1.level");
    const std::string two = FileText(session.StateFolder() + "/tilepad/kept-2.level");
    // The window's copy has its bonus and no enemy; the other's its enemy
    // (and the bonus, when the window's copy had it when it was taken).
    EXPECT_NE(one.find("counts 1 1 0\n"), std::string::npos) << one;
    EXPECT_TRUE(two.find("counts 1 0 1\n") != std::string::npos || two.find("counts 1 1 1\n") != std::string::npos)
        << two;
}

// A copy write that fails while the designer works is in the title at once,
// also with no key after it (the idle window wakes for it); the next write
// that works clears it.
TEST_F(DesignerSession, AFailedCopyWriteIsInTheTitleAtOnce) {
    Start();
    Level level;
    level(1, 1) = 4;
    Press({"p"});
    ExpectEditor(level, {"p.x= 8 ", "p.y= 16 ", "presetsLeft: 7 "}, "a present");
    const std::string folder = session.StateFolder() + "/tilepad";
    for (int i = 0; i < 50 && !fs::exists(folder + "/kept-1.level"); ++i) std::this_thread::sleep_for(milliseconds(100));
    ASSERT_TRUE(fs::exists(folder + "/kept-1.level"));
    // The state folder becomes a file under the editor.
    fs::rename(folder, folder + ".away");
    std::ofstream(folder) << "x";
    Press({"Right", "e"});
    const std::string notice = "TILEPAD [no copy of unsaved work can be kept: " + folder + " is not a folder]";
    std::string title;
    for (int i = 0; i < 50 && (title = session.WindowTitle()) != notice; ++i) std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(title, notice);
    fs::remove(folder);
    fs::rename(folder + ".away", folder);
    Press({"Right", "b"});
    for (int i = 0; i < 50 && (title = session.WindowTitle()) != "TILEPAD"; ++i) std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(title, "TILEPAD");
    PressLast({"q"});
    ExpectExit(0);
    const std::string said = session.StandardError();
    EXPECT_NE(said.find("tilepad: no copy of unsaved work can be kept: " + folder + " is not a folder\n"), std::string::npos)
        << said;
    EXPECT_NE(said.find("tilepad: a copy of unsaved work is kept again in " + folder + "\n"), std::string::npos) << said;
}

}  // namespace
}  // namespace tilepad::e2e
