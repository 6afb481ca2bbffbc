// The real tilepad binary in a private X server, as a designer would use it:
// Xvfb on a free display, tilepad started in a fresh folder with its
// standard output and error kept, key presses sent as X key events with
// xdotool, the window captured from the X server and read back into a
// Console (the window's scaling undone), and the exit code. Every process it
// starts is ended when the session goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/screen.h"

namespace tilepad::e2e {

// What is missing of Xvfb and xdotool, or "" when both are there.
std::string MissingTools();

// A window's pixels as the X server holds them, 8-bit RGB.
struct WindowImage {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    const Rgb& At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The picture read back from a window image: the centre of each source
// pixel in the 4:3 area is sampled and its colour mapped to the palette.
struct DecodedScreen {
    std::unique_ptr<Console> screen;
    int offPalette = 0;  // sampled pixels that were no palette colour
    std::vector<std::string> Text() const;
    // Text row r (1-based), ASCII with anything else as '?'.
    std::string Row(int r) const;
};

DecodedScreen DecodeWindowImage(const WindowImage& image, int screenMode);

// How a program is started. The defaults are what a launcher does: a new
// empty folder, standard input from /dev/null, standard output to a file.
struct LaunchOptions {
    // Where standard output goes when it is not a terminal: a file (kept as
    // stdout.txt), /dev/null, or a socket or a pipe whose other end the
    // session reads (a desktop session gives programs a socket).
    enum class Output { File, Null, Socket, Pipe };
    // Standard input and output are a pseudo-terminal, as in a terminal
    // emulator.
    bool terminal = false;
    Output output = Output::File;
    // With `terminal`: standard input from /dev/null all the same.
    bool inputRedirected = false;
    // Start in the folder of the program before (which must have ended).
    bool sameFolder = false;
    // The program's command line after its name.
    std::vector<std::string> arguments{};
};

class XSession {
public:
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Starts Xvfb (1280 x 1024, 24-bit) on a display number it picks itself.
    bool StartServer(std::string& error);
    const std::string& DisplayName() const { return display_; }
    // Starts a window manager (openbox) on the server, as a designer's
    // desktop has one, and waits until it manages windows; false, with the
    // reason, when there is none to start.
    bool StartWindowManager(std::string& error);

    // Starts the binary with DISPLAY set, standard input from /dev/null, in
    // a new empty folder (unless the options say otherwise); waits for its
    // TILEPAD window and gives it the keyboard focus.
    bool Launch(const std::string& binary, std::string& error, const LaunchOptions& options = {});
    // Only starts the process (Launch without the window search).
    bool StartProgram(const std::string& binary, std::string& error, const LaunchOptions& options = {});
    pid_t Pid() const { return pid_; }
    unsigned long Window() const { return window_; }
    // The window to send keys to and capture, when found another way.
    void UseWindow(unsigned long window) { window_ = window; }
    const std::string& Folder() const { return folder_; }
    // XDG_STATE_HOME of every program the session starts: a folder of the
    // session's own, so that copies of unsaved work never reach the real
    // home and one program's are there for the next.
    const std::string& StateFolder() const { return stateFolder_; }

    // The X server's keyboard layout, as a designer's desktop sets it
    // (setxkbmap LAYOUT); it lasts while the session's own connection does.
    bool SetLayout(const std::string& layout, std::string& error);
    // Keys by X keycode through the server's own input, as a physical
    // keyboard sends them, so the layout makes the characters: xdotool
    // arguments such as {"keydown", "108", "key", "24", "keyup", "108"}.
    bool Physical(const std::vector<std::string>& xdotoolArguments);

    // xdotool key names ("Right", "p", "alt+Return").
    bool Keys(const std::vector<std::string>& keys);
    bool KeyDown(const std::string& key);
    bool KeyUp(const std::string& key);
    // Lets keys go in the X server itself, whatever window is there: a key
    // whose window went away while it was down would otherwise stay down,
    // and the next window would get it as a press when it gains the focus.
    bool ReleaseKeys(const std::vector<std::string>& keys);
    bool ResizeWindow(int width, int height);
    // The window's title as the window manager shows it ("" when unknown).
    std::string WindowTitle();
    // What a window manager's close button does: WM_DELETE_WINDOW.
    bool CloseWindow();
    // The id of another program's window that has gone: one made and
    // destroyed on the session's own connection.
    unsigned long GoneWindow();
    // What a program dragging from `source` sends as the pointer enters our
    // window and moves over it (XdndEnter, XdndPosition); the answer,
    // XdndStatus, is sent to `source`.
    bool DragOver(unsigned long source);
    // What a program pasting into `requestor` sends to the owner of the
    // PRIMARY selection; the answer, SelectionNotify, is sent to `requestor`.
    bool RequestSelection(unsigned long requestor);

    // The X server dies under its programs (SIGKILL), as a display does that
    // goes away; the session's own connection is closed first. Nothing of
    // the server can be used afterwards.
    void KillServer();

    std::optional<WindowImage> Capture();
    // Captures until `ready` holds for the decoded picture or the time is up;
    // returns the last picture decoded.
    DecodedScreen WaitForScreen(int screenMode, const std::function<bool(const DecodedScreen&)>& ready,
                                std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // The exit code (128 + signal for a signal), or nothing when the process
    // did not end in time (it is then killed).
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool Running();

    // What the program wrote to its standard output so far (a file, a
    // socket or a pipe).
    std::string StandardOutput();
    std::string StandardError() const;
    // What a program started on a terminal has written to it so far.
    std::string TerminalOutput();

private:
    bool RunXdotool(const std::vector<std::string>& arguments, std::string* output = nullptr);
    void StopClient();
    void StopServer();

    std::string display_;
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
    unsigned long window_ = 0;
    std::string folder_;
    std::string stateFolder_;
    int terminal_ = -1;  // the pseudo-terminal's master side
    std::string terminalOutput_;
    int captured_ = -1;  // the session's end of a socket or pipe on standard output
    std::string capturedOutput_;
    struct XConnection;
    std::unique_ptr<XConnection> x_;
};

}  // namespace tilepad::e2e
