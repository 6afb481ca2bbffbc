#include "platform/window/sdl_signals.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <string>
#include <system_error>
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

bool InstallEndSignals(std::string& error) {
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC) == 0) {
        fcntl(wakePipe[1], F_SETFL, O_NONBLOCK);
        // See docs/deliberate.md, M9.
        try {
            std::thread(WakeOnSignal).detach();
        } catch (const std::system_error& e) {
            close(wakePipe[0]);
            close(wakePipe[1]);
            wakePipe[0] = wakePipe[1] = -1;
            error = std::string("cannot start a thread: ") + e.what();
            return false;
        }
    }
    struct sigaction action {};
    action.sa_handler = NoteEndSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART: a file write in progress goes on instead of failing.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    // See docs/deliberate.md, C12.
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
    return true;
}

bool EndSignalReceived() { return endSignal != 0; }

}  // namespace tilepad
