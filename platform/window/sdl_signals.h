// SIGINT, SIGTERM and SIGHUP end the editor through its normal end, so open
// files are closed properly: the handlers only note the signal and wake the
// window host, which ends the editor at its next keyboard ask. A second
// signal of the same kind takes its default action, for an editor that no
// longer asks.
#pragma once

#include <string>

namespace tilepad {

// Call after SDL_Init: a signal then also wakes a host asleep in
// SDL_WaitEvent. False, with the reason, when the thread that wakes it
// cannot start (a tight address-space limit): the start has failed.
bool InstallEndSignals(std::string& error);
bool EndSignalReceived();

}  // namespace tilepad
