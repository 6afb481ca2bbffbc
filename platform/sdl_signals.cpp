#include "platform/sdl_signals.h"

#include <csignal>
#include <initializer_list>

namespace tilepad {

namespace {

volatile std::sig_atomic_t endSignal = 0;

extern "C" void NoteEndSignal(int number) { endSignal = number; }

}  // namespace

void InstallEndSignals() {
    struct sigaction action {};
    action.sa_handler = NoteEndSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART: a file write in progress goes on instead of failing.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    // See docs/deliberate.md, C12.
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
}

bool EndSignalReceived() { return endSignal != 0; }

}  // namespace tilepad
