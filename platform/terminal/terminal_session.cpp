#include "platform/terminal/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>

#include "platform/shared/end_signals.h"

namespace tilepad {

namespace {

// What the signal handlers need, set before they are installed and only
// read by them.
struct Saved {
    termios modes{};
    termios raw{};
    // False until the settings were read, so a handler does not apply the zeroed ones.
    bool haveModes = false;
    // The bytes that give the screen back, written by the handlers too.
    char restore[192] = {};
    std::size_t restoreLength = 0;
    // Nonzero only while restore holds the complete bytes for a screen that was entered.
    volatile std::sig_atomic_t screenTaken = 0;
};
Saved saved;

volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t resumed = 0;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
struct sigaction previousFatal[sizeof kFatalSignals / sizeof kFatalSignals[0]];

// The end signals' self-pipe wakes the host for the terminal's own
// signals too.
void Wake() { WakeFromSignal(); }

// Async-signal-safe: write(2) and tcsetattr(3) only.
void RestoreFromHandler() {
    if (saved.screenTaken) {
        std::size_t done = 0;
        while (done < saved.restoreLength) {
            const ssize_t n = write(STDOUT_FILENO, saved.restore + done, saved.restoreLength - done);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    // TCSADRAIN lets the bytes written above reach the terminal before the settings change.
    if (saved.haveModes) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved.modes);
}

extern "C" void TerminalNoteResize(int) {
    const int e = errno;
    resized = 1;
    Wake();
    errno = e;
}

extern "C" void TerminalNoteResumed(int) {
    const int e = errno;
    resumed = 1;
    Wake();
    errno = e;
}

// A stop from outside (kill -TSTP): the shell gets its terminal as it was,
// and the editor takes it again when it is continued.
extern "C" void TerminalStopGently(int) {
    const int e = errno;
    RestoreFromHandler();
    const bool taken = saved.screenTaken != 0;
    // The screen is given back already, so a handler running from here on must not write the bytes
    // again.
    saved.screenTaken = 0;
    kill(getpid(), SIGSTOP);
    // Continued.
    saved.screenTaken = taken ? 1 : 0;
    // Raw mode and the screen are left to Resume, which runs outside the handler.
    resumed = 1;
    Wake();
    errno = e;
}

extern "C" void TerminalRestoreAndCrash(int number) {
    RestoreFromHandler();
    for (std::size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
        if (kFatalSignals[i] == number) sigaction(number, &previousFatal[i], nullptr);
    }
    // Blocked while this handler runs; taken with the previous action once
    // it returns (a fault happens again at the same instruction).
    raise(number);
}

void SetRestoreBytes(std::string_view bytes) {
    const std::size_t n = bytes.size() < sizeof saved.restore ? bytes.size() : sizeof saved.restore;
    // Cleared while the buffer changes, so a signal in the middle of the copy does not send half
    // of it; EnterScreen sets it afterwards.
    saved.screenTaken = 0;
    std::memcpy(saved.restore, bytes.data(), n);
    saved.restoreLength = n;
}

// See docs/deliberate.md, V6.
void InstallHandlers() {
    // SIGINT, SIGTERM and SIGHUP are the host base's (end_signals.h); a
    // second one gives the terminal back before it ends the process.
    // Without the self-pipe a signal is seen at the next key or resize.
    std::string noPipe;
    InstallEndSignals(noPipe);
    SetEndSignalLastWords(RestoreFromHandler);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    // SA_RESTART: a file write in progress goes on instead of failing.
    action.sa_flags = SA_RESTART;
    action.sa_handler = TerminalNoteResize;
    sigaction(SIGWINCH, &action, nullptr);
    action.sa_handler = TerminalStopGently;
    sigaction(SIGTSTP, &action, nullptr);
    // Continued after a stop by another hand (SIGSTOP): drawn again.
    action.sa_handler = TerminalNoteResumed;
    sigaction(SIGCONT, &action, nullptr);
    // A terminal that is gone fails the write instead of ending the process.
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
    action.sa_handler = TerminalRestoreAndCrash;
    action.sa_flags = 0;
    for (std::size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
        sigaction(kFatalSignals[i], &action, &previousFatal[i]);
    }
}

}  // namespace

bool TerminalSession::Begin(std::string& error) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "standard input and output are not a terminal";
        return false;
    }
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) != 0) {
        error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
        return false;
    }
    // Saved before the handlers exist, and these exist before raw mode is set, so a signal at any
    // point between finds settings to restore.
    saved.modes = modes;
    saved.haveModes = true;
    InstallHandlers();
    termios raw = modes;
    // Without ICRNL Enter arrives as byte 13, not 10; without IXON Ctrl-S and Ctrl-Q arrive as
    // bytes instead of halting the output.
    raw.c_iflag &= static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF));
    raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
    raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
    // The character size is a field of several bits, so it is cleared before CS8 is set.
    raw.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB));
    raw.c_cflag |= CS8;
    // A read returns as soon as one byte is there, with no timer.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    saved.raw = raw;
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) != 0) {
        error = std::string("cannot set the terminal to raw mode: ") + std::strerror(errno);
        return false;
    }
    began_ = true;
    return true;
}

void TerminalSession::EnterScreen(int keyboardFlags, bool focusReporting, std::string_view leave) {
    // Given back in the opposite order: keyboard protocol, focus events,
    // colours, wrap, cursor, the main screen.
    std::string restore(leave);
    std::string enter = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
    if (focusReporting) {
        enter += "\x1b[?1004h";
        restore += "\x1b[?1004l";
    }
    if (keyboardFlags > 0) {
        enter += "\x1b[>" + std::to_string(keyboardFlags) + "u";
        restore += "\x1b[<u";
    }
    // See docs/deliberate.md, V11.
    // The editor's screen cleared in the terminal's own colours first: tmux,
    // resized meanwhile, keeps cells of it in the main screen.
    restore += "\x1b[0m\x1b[H\x1b[2J\x1b[?7h\x1b[?25h\x1b[?1049l";
    SetRestoreBytes(restore);
    saved.screenTaken = 1;
    screen_ = true;
    enter_ = enter;
    Write(enter);
}

void TerminalSession::Resume() {
    if (!began_) return;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved.raw);
    if (screen_) Write(enter_);
}

// Undoes the screen first and the settings second. screenTaken drops only after the write, so a
// signal during it still restores; the two members make a second call do nothing.
void TerminalSession::End() {
    if (screen_) {
        Write(std::string_view(saved.restore, saved.restoreLength));
        saved.screenTaken = 0;
        screen_ = false;
    }
    if (began_) {
        tcsetattr(STDIN_FILENO, TCSADRAIN, &saved.modes);
        began_ = false;
    }
}

bool TerminalSession::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                // Output in non-blocking mode is full: wait up to 100 ms for room, then try again.
                pollfd out{STDOUT_FILENO, POLLOUT, 0};
                poll(&out, 1, 100);
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool TerminalSession::Wait(int milliseconds) {
    const int wake = EndSignalWakeFd();
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake, POLLIN, 0}};
    const int n = poll(fds, wake >= 0 ? 2 : 1, milliseconds);
    if (n <= 0) return false;
    if (wake >= 0 && (fds[1].revents & POLLIN)) DrainEndSignalWake();
    return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool TerminalSession::Read(std::string& into) {
    for (;;) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        // Asked before each read, because in raw mode a read with nothing waiting would block.
        const int ready = poll(&in, 1, 0);
        if (ready < 0) return errno == EINTR;
        if (ready == 0) return true;
        if (in.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // After a hangup, bytes still waiting are read first.
            if (!(in.revents & POLLIN)) return false;
        }
        char buffer[512];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) return true;
            return false;  // EIO: the terminal hung up
        }
        if (n == 0) return false;
        into.append(buffer, static_cast<std::size_t>(n));
        // A short read is taken as the end of what waits: 600 bytes come as 512, then 88, and the
        // second returns.
        if (static_cast<std::size_t>(n) < sizeof buffer) return true;
    }
}

void TerminalSession::Size(int& columns, int& rows) const {
    winsize size{};
    // A size of zero in either direction counts as unknown.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    } else {
        columns = 80;
        rows = 24;
    }
}

void TerminalSession::PixelSize(int& width, int& height) const {
    winsize size{};
    width = height = 0;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
        width = size.ws_xpixel;
        height = size.ws_ypixel;
    }
}

bool TerminalSession::EndRequested() { return EndSignalReceived(); }

bool TerminalSession::TakeResized() {
    if (!resized) return false;
    // Cleared before the caller acts, so a resize during its redraw is noted anew.
    resized = 0;
    return true;
}

bool TerminalSession::TakeResumed() {
    if (!resumed) return false;
    resumed = 0;
    return true;
}

}  // namespace tilepad
