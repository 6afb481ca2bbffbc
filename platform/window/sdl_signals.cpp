#include "platform/window/sdl_signals.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <thread>

namespace tilepad {

namespace {

volatile std::sig_atomic_t endSignal = 0;
// A signal handler may only write to a pipe; a thread reading it turns the
// byte into an SDL event, which wakes a blocked SDL_WaitEvent.
int wakePipe[2] = {-1, -1};

extern "C" void NoteEndSignal(int number) {
    const int saved = errno;
    endSignal = number;
    if (wakePipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(wakePipe[1], &byte, 1);
    }
    errno = saved;
}

void WakeOnSignal() {
    for (;;) {
        char byte = 0;
        const ssize_t n = read(wakePipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        SDL_Event event{};
        event.type = SDL_USEREVENT;
        SDL_PushEvent(&event);
    }
}

}  // namespace

void InstallEndSignals() {
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC) == 0) {
        fcntl(wakePipe[1], F_SETFL, O_NONBLOCK);
        std::thread(WakeOnSignal).detach();
    }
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
