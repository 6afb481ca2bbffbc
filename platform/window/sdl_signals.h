// The end signals (platform/shared/end_signals.h) wake a window host asleep
// in SDL_WaitEvent: a thread waits on the signals' self-pipe and pushes an
// SDL event for each wake. The thread is stopped and joined before SDL goes
// down, so no SDL call follows SDL_Quit.
#pragma once

#include <string>
#include <thread>

namespace tilepad {

class SdlSignalWaker {
public:
    SdlSignalWaker() = default;
    ~SdlSignalWaker() { Stop(); }
    SdlSignalWaker(const SdlSignalWaker&) = delete;
    SdlSignalWaker& operator=(const SdlSignalWaker&) = delete;

    // Call after SDL_Init and InstallEndSignals. False, with the reason,
    // when the thread cannot start (a tight address-space limit): the
    // start has failed.
    bool Start(std::string& error);
    // Ends the thread and waits for it; before SDL_Quit.
    void Stop();

private:
    void Run();

    std::thread thread_;
    int stopPipe_[2] = {-1, -1};
};

}  // namespace tilepad
