// SIGINT, SIGTERM and SIGHUP end the editor through its normal end, so open
// files are closed properly: the handlers only note the signal and wake the
// window host, which ends the editor at its next keyboard ask. A second
// signal of the same kind takes its default action, for an editor that no
// longer asks.
#pragma once

namespace tilepad {

// Call after SDL_Init: a signal then also wakes a host asleep in
// SDL_WaitEvent.
void InstallEndSignals();
bool EndSignalReceived();

}  // namespace tilepad
