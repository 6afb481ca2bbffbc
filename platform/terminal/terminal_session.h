// The terminal the editor runs in, taken over and given back: raw mode (no
// echo, no line editing, no signals from keys: Ctrl-C is a key), the
// alternate screen, a hidden cursor, no line wrap, the kitty keyboard
// protocol where it is used. Whatever ends the process gives it back as it
// was: the normal end, a termination signal (SIGTERM, SIGHUP, SIGINT), a
// stop (SIGTSTP, taken up again at SIGCONT) and a crash (the fatal
// signals, restored from the handler before the signal takes its course).
#pragma once

#include <string>
#include <string_view>

namespace tilepad {

class TerminalSession {
public:
    // Raw mode on standard input; false (and why) when it is no terminal.
    bool Begin(std::string& error);
    // The screen of the editor: alternate screen, hidden cursor, no wrap;
    // keyboardFlags > 0 pushes those kitty keyboard flags, focus reporting
    // asks for focus events; `leave` is written first at the end (images
    // to remove).
    void EnterScreen(int keyboardFlags, bool focusReporting, std::string_view leave = {});
    // Raw mode and the editor's screen again, after a stop.
    void Resume();
    // Everything back as it was; safe to call more than once.
    void End();

    // Writes everything, waiting as the terminal takes it; false when the
    // terminal is gone.
    bool Write(std::string_view bytes);
    // Waits up to `milliseconds` (-1: no limit) for input or a signal;
    // true when there is input to read.
    bool Wait(int milliseconds);
    // What the terminal sent so far, without waiting; false when it is gone.
    bool Read(std::string& into);

    // The terminal's size in characters (80 x 24 when it cannot say).
    void Size(int& columns, int& rows) const;
    // The text area's size in pixels as the terminal's device tells it
    // (0 x 0 when it does not).
    void PixelSize(int& width, int& height) const;

    // Signals noted since the last ask.
    static bool EndRequested();
    static bool TakeResized();
    static bool TakeResumed();  // continued after a stop: the screen must be entered again

private:
    bool began_ = false;
    bool screen_ = false;
    std::string enter_;
};

}  // namespace tilepad
