#include "platform/shared/end_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

namespace tilepad {

namespace {

volatile std::sig_atomic_t endSignal = 0;
// When the first came (CLOCK_MONOTONIC; clock_gettime is async-signal-safe).
timespec firstAt{};
// See docs/deliberate.md, H2.
// A second signal this soon after the first is the same request sent twice
// (timeout(1) signals the child and then its group; a logout sends SIGHUP
// and SIGTERM together): the editor's own end is under way.
constexpr long kSameRequestNs = 1'000'000'000;
int wakePipe[2] = {-1, -1};
void (*volatile lastWordsHandler)() = nullptr;

void WriteWake() {
    if (wakePipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(wakePipe[1], &byte, 1);
    }
}

extern "C" void NoteEndSignal(int number) {
    const int saved = errno;
    if (endSignal != 0) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long sinceNs = (static_cast<long long>(now.tv_sec) - firstAt.tv_sec) * 1'000'000'000LL +
                                  (now.tv_nsec - firstAt.tv_nsec);
        if (sinceNs < kSameRequestNs) {
            errno = saved;
            return;
        }
        // See docs/deliberate.md, H2.
        // A second, later: the editor did not get to its end; the user means it.
        if (lastWordsHandler) lastWordsHandler();
        signal(number, SIG_DFL);
        // Blocked while this handler runs; taken once it returns.
        raise(number);
        errno = saved;
        return;
    }
    clock_gettime(CLOCK_MONOTONIC, &firstAt);
    endSignal = number;
    WriteWake();
    errno = saved;
}

}  // namespace

bool InstallEndSignals(std::string& error) {
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wakePipe[0] = wakePipe[1] = -1;
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    struct sigaction action {};
    action.sa_handler = NoteEndSignal;
    sigemptyset(&action.sa_mask);
    // A second end signal of another kind waits for the first's handler.
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, number);
    // SA_RESTART: a file write in progress goes on instead of failing.
    action.sa_flags = SA_RESTART;
    // See docs/deliberate.md, C12.
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
    return true;
}

bool EndSignalReceived() { return endSignal != 0; }

int EndSignalWakeFd() { return wakePipe[0]; }

void DrainEndSignalWake() {
    if (wakePipe[0] < 0) return;
    char bytes[64];
    while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

void WakeFromSignal() {
    const int saved = errno;
    WriteWake();
    errno = saved;
}

void SetEndSignalLastWords(void (*lastWords)()) { lastWordsHandler = lastWords; }

}  // namespace tilepad
