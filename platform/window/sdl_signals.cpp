/*
 * Start makes a pipe and a thread; Run sleeps in poll on the signals' descriptor and that pipe,
 * and Stop writes a byte to the pipe to end it.
 */
#include "platform/window/sdl_signals.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/shared/end_signals.h"

namespace tilepad {

bool SdlSignalWaker::Start(std::string& error) {
    if (pipe2(stopPipe_, O_CLOEXEC) != 0) {
        stopPipe_[0] = stopPipe_[1] = -1;
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    // See docs/deliberate.md, M9.
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        // Stop returns early when no thread runs, so the pipe has to be closed here.
        close(stopPipe_[0]);
        close(stopPipe_[1]);
        stopPipe_[0] = stopPipe_[1] = -1;
        error = std::string("cannot start a thread: ") + e.what();
        return false;
    }
    return true;
}

void SdlSignalWaker::Run() {
    for (;;) {
        pollfd fds[2] = {{EndSignalWakeFd(), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at first, so a stop wins over a signal that arrives with it.
        if (fds[1].revents != 0) return;
        if (fds[0].revents & POLLIN) {
            DrainEndSignalWake();
            SDL_Event event{};
            event.type = SDL_USEREVENT;
            SDL_PushEvent(&event);
        } else if (fds[0].revents != 0) {
            // An error state would make poll return at once each time, so the thread ends rather
            // than spin.
            return;
        }
    }
}

void SdlSignalWaker::Stop() {
    if (!thread_.joinable()) return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(stopPipe_[1], &byte, 1);
    // Run polls the pipe until it returns, so the descriptors are closed only after the join.
    thread_.join();
    close(stopPipe_[0]);
    close(stopPipe_[1]);
    stopPipe_[0] = stopPipe_[1] = -1;
}

}  // namespace tilepad
