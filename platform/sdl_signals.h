// SIGINT, SIGTERM and SIGHUP end the editor through its normal end, so open
// files are closed properly: the handlers only note the signal, and the
// window host ends the editor at its next keyboard ask. A second signal of
// the same kind takes its default action, for an editor that no longer asks.
#pragma once

namespace tilepad {

void InstallEndSignals();
bool EndSignalReceived();

}  // namespace tilepad
