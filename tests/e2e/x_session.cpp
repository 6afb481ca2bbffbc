/*
 * Runs a program under test inside a private X server, feeds it input and reads back what it
 * shows. StartServer comes first, a window manager may join the display, and Launch then starts
 * the program, finds its window and gives it the focus. Input goes out through xdotool child
 * processes or raw X events, and pictures come back through Capture and DecodeWindowImage. The
 * session keeps the display name, window id, process ids and temporary folders that these steps
 * share, so raw X calls aimed at the window refuse to work until both a connection and a window
 * exist. The destructor ends the long-lived children and removes the folders.
 */
#include "tests/e2e/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/shared/screen_text.h"

namespace tilepad::e2e {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// An unset PATH falls back to the two usual folders. Empty entries are skipped, although a shell
// would read them as the current folder.
bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// The pointers lead into the strings' own buffers, so the vector passed in must outlive the result
// and stay unchanged. The closing null is what the exec calls take as the end of the list.
std::vector<char*> Argv(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Reaps the child if it has ended; its exit code then.
std::optional<int> Reap(pid_t pid, bool wait) {
    int status = 0;
    pid_t r;
    do {
        // With WNOHANG a child that still runs gives 0 at once. Only a call broken off by a signal
        // is repeated.
        r = waitpid(pid, &status, wait ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    // Covers both 0 (still running) and -1 (no such child, for example one already reaped), so an
    // empty result does not tell the two apart.
    if (r != pid) return std::nullopt;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // The shell's convention: a child killed by SIGKILL, signal 9, reports 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Ends a child of ours: SIGTERM, a moment, then SIGKILL.
void EndChild(pid_t pid) {
    // The session marks "no child" with -1, and kill with 0 or -1 would signal a whole group of
    // processes or every process it may reach.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    const auto end = Clock::now() + milliseconds(2000);
    while (Clock::now() < end) {
        if (Reap(pid, false)) return;
        std::this_thread::sleep_for(milliseconds(5));
    }
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so waiting without a limit is acceptable here, and it leaves no
    // zombie.
    Reap(pid, true);
}

// Runs a program to its end (killed when the time is up) and returns its
// exit code, with its standard output.
int RunProgram(std::vector<std::string> arguments, const std::string& display, milliseconds timeout,
               std::string* output) {
    // Both ends close on exec. Only the copy that dup2 makes on standard output survives into the
    // program, so the pipe reports its end when the program closes that.
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        // xdotool reports a window that has just gone (the editor ended on
        // a key press before its release) as an X error: not ours to show.
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDERR_FILENO);
        setenv("DISPLAY", display.c_str(), 1);
        auto argv = Argv(arguments);
        execvp(argv[0], argv.data());
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
        // otherwise run or be written twice. 127 is the shell's code for a command that could not
        // be run.
        _exit(127);
    }
    // While the parent held its own writing end, read would never see the end of the output.
    close(out[1]);
    std::string text;
    const auto end = Clock::now() + timeout;
    for (;;) {
        // Worked out again on each pass, so the timeout covers the whole run and not each wait for
        // data.
        const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{out[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    std::optional<int> code = Reap(pid, false);
    if (!code) {
        // Still running after its output closed or the time ran out.
        const auto grace = Clock::now() + milliseconds(200);
        // A program may close its output shortly before it exits. If the output closes 1 s into a
        // 10 s limit, the program has until about 1.2 s to end before it is killed; after a
        // timeout it gets about 200 ms more.
        while (!code && Clock::now() < grace && Clock::now() < end + milliseconds(200)) {
            std::this_thread::sleep_for(milliseconds(2));
            code = Reap(pid, false);
        }
        if (!code) {
            kill(pid, SIGKILL);
            Reap(pid, true);
            return -1;
        }
    }
    // Stored for a nonzero exit code too, but left untouched when the program had to be killed.
    if (output) *output = text;
    return *code;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Stretches one colour channel to 0..255 whatever its width. With mask 0xF800 the shift is 11 and
// the largest value 31, so a channel value of 16 becomes 16 * 255 / 31 = 131. A zero mask has to
// return early because the search for its lowest set bit would not end.
int ChannelValue(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const unsigned long bits = mask >> shift;
    const unsigned long value = (pixel & mask) >> shift;
    return static_cast<int>(value * 255 / bits);
}

// X errors of the session's own requests (a window that went away, a
// capture of a window partly off the screen) fail that request only.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

// Owns the Xlib connection and closes it when destroyed. KillServer closes the display itself and
// sets the pointer to null, which keeps this destructor from closing it a second time.
struct XSession::XConnection {
    Display* display = nullptr;
    ~XConnection() {
        if (display) XCloseDisplay(display);
    }
};

// Gives an empty string when both tools are there, and "Xvfb and xdotool" when both are missing.
// openbox and setxkbmap are looked up only by the methods that need them.
std::string MissingTools() {
    std::string missing;
    for (const char* tool : {"Xvfb", "xdotool"}) {
        if (!OnPath(tool)) missing += std::string(missing.empty() ? "" : " and ") + tool;
    }
    return missing;
}

// Needs a decoded screen: a default DecodedScreen holds none. WaitForScreen and DecodeWindowImage
// both return one that is set.
std::vector<std::string> DecodedScreen::Text() const { return ScreenText(*screen); }

// Rows count from 1, and a row outside the screen gives an empty string. Each character becomes
// one byte, so an index into the result is a screen column: the two bytes C3 A9 give a single '?',
// because A9 is a continuation byte and is dropped.
std::string DecodedScreen::Row(int r) const {
    const std::vector<std::string> rows = Text();
    if (r < 1 || r > static_cast<int>(rows.size())) return {};
    std::string ascii;
    const std::string& row = rows[static_cast<std::size_t>(r - 1)];
    for (std::size_t i = 0; i < row.size(); ++i) {
        const auto c = static_cast<unsigned char>(row[i]);
        if (c < 0x80) {
            ascii += static_cast<char>(c);
        } else if ((c & 0xC0) == 0xC0) {
            ascii += '?';  // the lead byte of a character outside ASCII
        }
    }
    return ascii;
}

// Turns the scaled window picture back into the program's own pixel grid: it takes one sample per
// source pixel and stores the index of the nearest of the 16 default colours. Mode 12 is read as
// 640 x 480 with 80 x 30 cells, any other mode as 320 x 200 with 40 x 25. offPalette counts the
// samples that match no palette colour exactly, so 0 means a clean picture.
DecodedScreen DecodeWindowImage(const WindowImage& image, int screenMode) {
    DecodedScreen decoded;
    decoded.screen = std::make_unique<Console>();
    Console& screen = *decoded.screen;
    screen.screenMode = static_cast<std::uint8_t>(screenMode);
    const bool high = screenMode == 12;
    screen.width = high ? 640 : 320;
    screen.height = high ? 480 : 200;
    screen.columns = high ? 80 : 40;
    screen.rows = high ? 30 : 25;
    screen.cellHeight = high ? 16 : 8;
    // The picture fills the largest 4:3 area of the window, centred.
    const int h = std::min(image.height, image.width * 3 / 4);
    // A window of 1000 x 720 gives h = 720 and w = 960, which leaves left = 20 and top = 0.
    const int w = std::min(image.width, h * 4 / 3);
    const int left = (image.width - w) / 2, top = (image.height - h) / 2;
    // An empty image has nothing to sample, so every pixel counts as off the palette: 64000 of
    // them at 320 x 200.
    if (w <= 0 || h <= 0) {
        decoded.offPalette = screen.width * screen.height;
        return decoded;
    }
    for (int sy = 0; sy < screen.height; ++sy) {
        // Samples the middle of each scaled pixel, away from its edges where rounding could pick a
        // neighbour. In a 960 x 720 area, source column 10 covers window columns 30 to 32 and is
        // read at 21 * 960 / 640 = 31.
        const int y = top + (2 * sy + 1) * h / (2 * screen.height);
        for (int sx = 0; sx < screen.width; ++sx) {
            const int x = left + (2 * sx + 1) * w / (2 * screen.width);
            const Rgb& c = image.At(x, y);
            // The start value lies above the largest possible distance, 3 * 255 * 255 = 195075, so
            // entry 0 is always taken first. On a tie the lower index stays.
            int best = 0, bestDistance = 1 << 30;
            for (int i = 0; i < 16; ++i) {
                const Rgb& p = kDefaultPalette[i];
                const int d = (c.r - p.r) * (c.r - p.r) + (c.g - p.g) * (c.g - p.g) + (c.b - p.b) * (c.b - p.b);
                if (d < bestDistance) {
                    best = i;
                    bestDistance = d;
                }
            }
            if (bestDistance != 0) ++decoded.offPalette;
            screen.Pixel(sx, sy) = static_cast<std::uint8_t>(best);
        }
    }
    return decoded;
}

// The state folder lasts as long as the session, while StartProgram may replace the run folder at
// each start. If it cannot be made, the name stays empty and the program gets no XDG_STATE_HOME
// from here.
XSession::XSession() : x_(std::make_unique<XConnection>()) {
    char pattern[] = "/tmp/tilepad-e2e-state-XXXXXX";
    if (mkdtemp(pattern) != nullptr) stateFolder_ = pattern;
}

// The order matters. The program ends before its folders go, and the X connection closes while the
// server still runs, because Xlib by default ends the whole process when it finds its server gone.
XSession::~XSession() {
    StopClient();
    if (terminal_ >= 0) close(terminal_);
    if (captured_ >= 0) close(captured_);
    x_.reset();
    StopServer();
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
    if (!stateFolder_.empty()) fs::remove_all(stateFolder_, ignored);
}

// Returns once Xvfb accepts connections and the session has its own connection to it. On failure
// after the fork, the server is ended again and server_ is back at -1.
bool XSession::StartServer(std::string& error) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        error = "pipe failed";
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        error = "fork failed";
        return false;
    }
    if (pid == 0) {
        // Ends with the test even when the test cannot clean up.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Xvfb picks a free display number and writes it here once it
        // accepts connections.
        const int fd = dup(ready[1]);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        // fd is a plain duplicate, so unlike ready[1] it stays open across exec and Xvfb can write
        // to it.
        std::vector<std::string> arguments = {"Xvfb", "-displayfd", std::to_string(fd), "-screen", "0",
                                              "1280x1024x24", "-nolisten", "tcp"};
        auto argv = Argv(arguments);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    server_ = pid;
    // With this copy closed, a server that dies early ends the pipe, and the loop below stops at
    // once instead of waiting the full 10 s.
    close(ready[1]);
    std::string number;
    const auto end = Clock::now() + milliseconds(10000);
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
        pollfd p{ready[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char c;
        if (read(ready[0], &c, 1) != 1) break;
        number += c;
    }
    close(ready[0]);
    // The newline marks a complete number; digits without it are not accepted.
    if (number.find('\n') == std::string::npos) {
        error = "Xvfb did not start";
        StopServer();
        return false;
    }
    // Drops the newline: "99" and its line end become display ":99".
    number.pop_back();
    display_ = ":" + number;
    // The handler applies to the whole process, not just this connection. Xlib's default one would
    // exit the process on the first failed request.
    XSetErrorHandler(IgnoreXError);
    x_->display = XOpenDisplay(display_.c_str());
    if (x_->display == nullptr) {
        error = "cannot connect to Xvfb at " + display_;
        StopServer();
        return false;
    }
    return true;
}

// Needs StartServer first. It returns only when the window manager has announced itself, so a
// window opened afterwards is managed from the start.
bool XSession::StartWindowManager(std::string& error) {
    if (!OnPath("openbox")) {
        error = "no window manager (Debian package openbox) is installed";
        return false;
    }
    if (x_->display == nullptr) {
        error = "no X server";
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        error = "fork failed";
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setenv("DISPLAY", display_.c_str(), 1);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        // No configuration or session files of the machine's user.
        execlp("openbox", "openbox", "--sm-disable", "--config-file", "/dev/null", static_cast<char*>(nullptr));
        _exit(127);
    }
    windowManager_ = pid;
    // A window manager that runs says so on the root window.
    Display* d = x_->display;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const auto end = Clock::now() + milliseconds(10000);
    bool ended = false;
    while (!ended && Clock::now() < end) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const int got = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type,
                                           &format, &items, &after, &data);
        if (data) XFree(data);
        if (got == Success && items > 0) return true;
        // Notices an openbox that ended early, so the failure is reported without waiting out the
        // 10 s.
        ended = Reap(pid, false).has_value();
        std::this_thread::sleep_for(milliseconds(20));
    }
    error = "openbox did not start";
    // A child already reaped must not be signalled, since its process id may belong to another
    // process by now.
    if (!ended) EndChild(pid);
    windowManager_ = -1;
    return false;
}

// Starts the program without waiting for a window; Launch adds that. Each run gets a fresh folder
// as its working folder unless sameFolder asks for the last one, whose files then stay for the new
// run.
bool XSession::StartProgram(const std::string& binary, std::string& error, const LaunchOptions& options) {
    if (options.sameFolder && !folder_.empty()) {
        if (Running()) {
            error = "the program before still runs";
            return false;
        }
    } else {
        char pattern[] = "/tmp/tilepad-e2e-XXXXXX";
        // The new folder is made before the old one is removed, so a failure here leaves the
        // earlier run's files in place.
        if (mkdtemp(pattern) == nullptr) {
            error = "cannot make a folder";
            return false;
        }
        if (!folder_.empty()) {
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
        }
        folder_ = pattern;
    }
    // Everything kept about the previous run is dropped here. An old exit code would make Running
    // report the new program as ended, and old output would be mixed with the new.
    exitCode_.reset();
    window_ = 0;
    if (terminal_ >= 0) close(terminal_);
    terminal_ = -1;
    terminalOutput_.clear();
    if (captured_ >= 0) close(captured_);
    captured_ = -1;
    capturedOutput_.clear();
    using Output = LaunchOptions::Output;
    int ends[2] = {-1, -1};  // [0] the session's, [1] the program's
    if (!options.terminal && options.output == Output::Socket &&
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        error = "socketpair failed";
        return false;
    }
    if (!options.terminal && options.output == Output::Pipe && pipe2(ends, O_CLOEXEC) != 0) {
        error = "pipe failed";
        return false;
    }
    // forkpty also makes the new terminal the child's standard input, output and error, and leaves
    // the session's side in terminal_.
    const pid_t pid = options.terminal ? forkpty(&terminal_, nullptr, nullptr, nullptr) : fork();
    if (pid < 0) {
        error = options.terminal ? "forkpty failed" : "fork failed";
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setenv("DISPLAY", display_.c_str(), 1);
        if (!stateFolder_.empty()) setenv("XDG_STATE_HOME", stateFolder_.c_str(), 1);
        // The output files below are opened by relative name, so they land in the run folder only
        // because of this step.
        if (chdir(folder_.c_str()) != 0) _exit(126);
        if (!options.terminal || options.inputRedirected) {
            const int in = open("/dev/null", O_RDONLY);
            dup2(in, STDIN_FILENO);
        }
        if (!options.terminal) {
            int out = -1;
            switch (options.output) {
                case Output::File: out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644); break;
                case Output::Null: out = open("/dev/null", O_WRONLY); break;
                case Output::Socket: out = ends[1]; break;
                case Output::Pipe: out = ends[1]; break;
            }
            dup2(out, STDOUT_FILENO);
        }
        // Standard error goes to a file even when the program has a terminal, so StandardError
        // works the same in each case and TerminalOutput stays free of it.
        const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, STDERR_FILENO);
        std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
        for (const std::string& argument : options.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // execv does not search PATH, and the working folder has already changed, so a relative
        // path would be looked up inside the run folder.
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    // Non-blocking reads let TerminalOutput and StandardOutput return what has arrived so far
    // instead of waiting on a running program.
    if (terminal_ >= 0) fcntl(terminal_, F_SETFL, fcntl(terminal_, F_GETFL) | O_NONBLOCK);
    if (ends[0] >= 0) {
        // The program must hold the only copy of its end, or the session would never see the
        // output end.
        close(ends[1]);
        captured_ = ends[0];
        fcntl(captured_, F_SETFL, fcntl(captured_, F_GETFL) | O_NONBLOCK);
    }
    pid_ = pid;
    return true;
}

// Waits up to 10 s for a visible window titled "TILEPAD" or "TILEPAD - " and more; "TILEPADS" does
// not match. On failure the program is left as it is, and the destructor or StopClient ends it.
bool XSession::Launch(const std::string& binary, std::string& error, const LaunchOptions& options) {
    if (!StartProgram(binary, error, options)) return false;
    std::string found;
    const int code = RunProgram({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^TILEPAD( - .*)?$"}, display_,
                                milliseconds(10000), &found);
    // Takes the first id if several lines came back. Empty output reads as 0, which counts as no
    // window.
    window_ = std::strtoul(found.c_str(), nullptr, 10);
    if (code != 0 || window_ == 0) {
        error = "no TILEPAD window appeared; its standard error: " + StandardError();
        return false;
    }
    if (!RunXdotool({"windowfocus", "--sync", std::to_string(window_)})) {
        error = "cannot give the window the keyboard focus";
        return false;
    }
    return true;
}

// An empty result can mean a failed query as well as an empty title.
std::string XSession::WindowTitle() {
    std::string title;
    if (!RunXdotool({"getwindowname", std::to_string(window_)}, &title)) return "";
    while (!title.empty() && (title.back() == '\n' || title.back() == '\r')) title.pop_back();
    return title;
}

// True only for exit code 0. The 10 s limit also bounds the --sync commands, which would otherwise
// wait for as long as their condition is not met.
bool XSession::RunXdotool(const std::vector<std::string>& arguments, std::string* output) {
    std::vector<std::string> all = {"xdotool"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunProgram(all, display_, milliseconds(10000), output) == 0;
}

// The layout belongs to the server, so it holds for every window on the display and stays until it
// is set again.
bool XSession::SetLayout(const std::string& layout, std::string& error) {
    if (!OnPath("setxkbmap")) {
        error = "setxkbmap is missing (Debian package x11-xkb-utils)";
        return false;
    }
    if (RunProgram({"setxkbmap", "-display", display_, layout}, display_, milliseconds(10000), nullptr) != 0) {
        error = "setxkbmap " + layout + " failed";
        return false;
    }
    return true;
}

bool XSession::Physical(const std::vector<std::string>& xdotoolArguments) {
    // Keys through the server go to the window with the focus: make sure it
    // is ours (a window manager may have moved it since the launch).
    if (!RunXdotool({"windowfocus", "--sync", std::to_string(window_)})) return false;
    return RunXdotool(xdotoolArguments);
}

// With --window, xdotool sends made-up events straight to that window, so the focus plays no part.
// Physical is the way to send keys through the server.
bool XSession::Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> arguments = {"key", "--window", std::to_string(window_), "--delay", "30"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    return RunXdotool(arguments);
}

// Leaves the key pressed as far as the window knows; KeyUp sends the matching release.
bool XSession::KeyDown(const std::string& key) {
    return RunXdotool({"keydown", "--window", std::to_string(window_), key});
}

// Has no --window, so the release goes through the server and does not depend on the program's
// window still being there.
bool XSession::ReleaseKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> arguments = {"keyup"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    return RunXdotool(arguments);
}

bool XSession::KeyUp(const std::string& key) { return RunXdotool({"keyup", "--window", std::to_string(window_), key}); }

// Does not wait for the new size to take effect, so a capture taken right afterwards may still
// show the old one.
bool XSession::ResizeWindow(int width, int height) {
    // A window partly off the screen cannot be captured.
    if (!RunXdotool({"windowmove", std::to_string(window_), "0", "0"})) return false;
    return RunXdotool({"windowsize", std::to_string(window_), std::to_string(width), std::to_string(height)});
}

// Sends the request a window manager sends when the user clicks the close button. The program
// decides what to do with it, so true means only that the event was sent; WaitForExit tells
// whether the program ended.
bool XSession::CloseWindow() {
    Display* d = x_->display;
    if (d == nullptr || window_ == 0) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(d, window_, False, NoEventMask, &event);
    // Xlib buffers requests, and nothing else here would push this one out.
    XFlush(d);
    return sent != 0;
}

// Gives an id that was a real window and no longer is, so requests that name it fail with
// BadWindow. XSync makes sure the server has destroyed the window before the id is handed out.
unsigned long XSession::GoneWindow() {
    Display* d = x_->display;
    if (d == nullptr) return 0;
    const ::Window gone = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(d, gone);
    XSync(d, False);
    return gone;
}

// Plays the source side of a drag up to the pointer being over the window; no drop or leave
// message follows. The source id is only copied into the messages, so one from GoneWindow works
// too.
bool XSession::DragOver(unsigned long source) {
    Display* d = x_->display;
    if (d == nullptr || window_ == 0) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.format = 32;
    // Version 5, up to three types in the message itself.
    event.xclient.message_type = XInternAtom(d, "XdndEnter", False);
    event.xclient.data.l[0] = static_cast<long>(source);
    // The protocol version sits in the top byte. The lowest bit stays 0, which says that the types
    // in this message are the full list.
    event.xclient.data.l[1] = 5L << 24;
    event.xclient.data.l[2] = static_cast<long>(XInternAtom(d, "text/uri-list", False));
    Status sent = XSendEvent(d, window_, False, NoEventMask, &event);
    event.xclient.message_type = XInternAtom(d, "XdndPosition", False);
    event.xclient.data.l[1] = 0;
    // x is in the upper 16 bits and y in the lower, so this is the point (100, 100).
    event.xclient.data.l[2] = (100L << 16) | 100L;  // the pointer on the screen
    event.xclient.data.l[3] = CurrentTime;
    event.xclient.data.l[4] = static_cast<long>(XInternAtom(d, "XdndActionCopy", False));
    sent = sent && XSendEvent(d, window_, False, NoEventMask, &event);
    XSync(d, False);
    return sent != 0;
}

// Sends the request directly to the window, as if another client had asked for the primary
// selection, so it arrives even if the program does not own that selection. The answer would go to
// the requestor's window, which may be one from GoneWindow.
bool XSession::RequestSelection(unsigned long requestor) {
    Display* d = x_->display;
    if (d == nullptr || window_ == 0) return false;
    XEvent event{};
    XSelectionRequestEvent& request = event.xselectionrequest;
    request.type = SelectionRequest;
    request.owner = window_;
    request.requestor = requestor;
    request.selection = XA_PRIMARY;
    request.target = XInternAtom(d, "TARGETS", False);
    request.property = XInternAtom(d, "TILEPAD_PASTE", False);
    request.time = CurrentTime;
    const Status sent = XSendEvent(d, window_, False, NoEventMask, &event);
    XSync(d, False);
    return sent != 0;
}

std::optional<WindowImage> XSession::Capture() {
    Display* d = x_->display;
    if (d == nullptr || window_ == 0) return std::nullopt;
    XWindowAttributes attributes;
    // XGetImage fails on a window that is not viewable, so an unmapped one is turned away first.
    if (!XGetWindowAttributes(d, window_, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
    XImage* image = XGetImage(d, window_, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    // Null also when the window moved partly off the screen or shrank since its size was read;
    // WaitForScreen then simply tries again.
    if (image == nullptr) return std::nullopt;
    WindowImage result;
    result.width = attributes.width;
    result.height = attributes.height;
    result.pixels.resize(static_cast<std::size_t>(result.width) * result.height);
    for (int y = 0; y < result.height; ++y) {
        for (int x = 0; x < result.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            result.pixels[static_cast<std::size_t>(y) * result.width + x] = {
                static_cast<std::uint8_t>(ChannelValue(p, image->red_mask)),
                static_cast<std::uint8_t>(ChannelValue(p, image->green_mask)),
                static_cast<std::uint8_t>(ChannelValue(p, image->blue_mask))};
        }
    }
    XDestroyImage(image);
    return result;
}

// Captures about every 20 ms until ready accepts a screen. When the time runs out it returns the
// last one seen, so the caller must check the result itself. Even a timeout of 0 makes one
// attempt.
DecodedScreen XSession::WaitForScreen(int screenMode, const std::function<bool(const DecodedScreen&)>& ready,
                                      milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    DecodedScreen last;
    for (;;) {
        if (auto image = Capture()) {
            last = DecodeWindowImage(*image, screenMode);
            if (ready(last)) return last;
        }
        if (Clock::now() >= end) break;
        std::this_thread::sleep_for(milliseconds(20));
    }
    // Nothing could be captured at all: decoding an empty image still gives a screen that Text and
    // Row can read, with every pixel counted as off the palette.
    if (!last.screen) last = DecodeWindowImage(WindowImage{}, screenMode);
    return last;
}

// Also reaps the program when it has ended. The system hands out an exit status only once, so it
// is kept in exitCode_ for later calls.
bool XSession::Running() {
    if (pid_ <= 0) return false;
    if (!exitCode_) exitCode_ = Reap(pid_, false);
    return !exitCode_;
}

// A program that outlasts the timeout is killed and the result is empty. A later call then returns
// 137, the code StopClient stored for SIGKILL.
std::optional<int> XSession::WaitForExit(milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    const auto end = Clock::now() + timeout;
    while (Running()) {
        if (Clock::now() >= end) {
            StopClient();
            return std::nullopt;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    return exitCode_;
}

// Returns everything since the start, not just the new part. For a socket or pipe it first drains
// what is waiting; the loop stops when nothing more is there or the program has closed its end.
std::string XSession::StandardOutput() {
    if (captured_ >= 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(captured_, buffer, sizeof buffer)) > 0)
            capturedOutput_.append(buffer, static_cast<std::size_t>(n));
        return capturedOutput_;
    }
    return folder_.empty() ? "" : ReadWhole(folder_ + "/stdout.txt");
}
std::string XSession::StandardError() const { return folder_.empty() ? "" : ReadWhole(folder_ + "/stderr.txt"); }

// Adds up like StandardOutput. A terminal by default turns each line feed into carriage return and
// line feed, so expect both in the text.
std::string XSession::TerminalOutput() {
    if (terminal_ < 0) return terminalOutput_;
    char buffer[4096];
    ssize_t n;
    while ((n = read(terminal_, buffer, sizeof buffer)) > 0) terminalOutput_.append(buffer, static_cast<std::size_t>(n));
    return terminalOutput_;
}

// SIGKILL gives the program no chance to save or tidy up. The blocking reap makes sure it is gone
// before the caller goes on.
void XSession::StopClient() {
    if (pid_ > 0 && Running()) {
        kill(pid_, SIGKILL);
        exitCode_ = Reap(pid_, true);
    }
}

// Takes the server away at once, with no SIGTERM first, while the program may still be running.
// The session's own connection closes beforehand, as a broken one would end the test process. With
// the display null, the raw X methods afterwards report failure.
void XSession::KillServer() {
    if (x_->display) XCloseDisplay(x_->display);
    x_->display = nullptr;
    if (server_ > 0) {
        kill(server_, SIGKILL);
        Reap(server_, true);
    }
    server_ = -1;
}

// The window manager is a client of the server, so it goes first. The ids return to -1, which
// makes a second call do nothing, and after KillServer only the window manager is left to end.
void XSession::StopServer() {
    if (windowManager_ > 0) EndChild(windowManager_);
    windowManager_ = -1;
    if (server_ > 0) EndChild(server_);
    server_ = -1;
}

}  // namespace tilepad::e2e
