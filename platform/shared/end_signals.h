// The end signals of every host that has a user to lose: SIGINT, SIGTERM and
// SIGHUP end the editor through its normal end, so open files are closed
// properly. The handler only notes the signal and writes a byte to the one
// self-pipe, whose read end a host waits on beside its own events (the
// terminal polls it; the window's watcher turns it into an SDL event); the
// host base ends the editor at its next keyboard ask, and a file service
// waiting on another program's commit ends too (the file-wait check).
//
// A second end signal a second or more after the first, for an editor that
// no longer asks, takes the signal's default action at once, after the
// host's last words (a terminal given back); one sooner is the same request
// sent twice and is let be. See docs/deliberate.md, H2.
#pragma once

#include <string>

namespace tilepad {

// Installs the handlers and makes the self-pipe (once per process). False,
// with the reason, when the pipe cannot be made.
bool InstallEndSignals(std::string& error);
bool EndSignalReceived();

// The self-pipe's read end, readable after any end signal or WakeFromSignal;
// -1 before InstallEndSignals.
int EndSignalWakeFd();
// Reads the self-pipe empty (its bytes say only "look again").
void DrainEndSignalWake();
// Async-signal-safe: wakes a host waiting on the self-pipe, for a backend's
// own handlers (a terminal resized, continued).
void WakeFromSignal();

// An async-signal-safe function run before a second end signal takes its
// default action (nullptr: none).
void SetEndSignalLastWords(void (*lastWords)());

}  // namespace tilepad
