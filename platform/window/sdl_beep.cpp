#include "platform/window/sdl_beep.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace tilepad {

namespace {

constexpr int kToneHz = 800;
constexpr int kToneMilliseconds = 120;
constexpr std::int16_t kAmplitude = 6000;

// The sound libraries behind SDL write their complaints about a missing
// sound card straight to standard error; a beep that cannot sound is silent.
class QuietStandardError {
public:
    QuietStandardError() : saved_(dup(STDERR_FILENO)) {
        const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && devnull >= 0) dup2(devnull, STDERR_FILENO);
        if (devnull >= 0) close(devnull);
    }
    ~QuietStandardError() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_;
};

}  // namespace

SdlBeep::~SdlBeep() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

bool SdlBeep::Open() {
    const QuietStandardError quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    const int samples = have.freq * kToneMilliseconds / 1000;
    const int halfPeriod = std::max(1, have.freq / (2 * kToneHz));
    tone_.resize(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        tone_[i] = (i / halfPeriod) % 2 == 0 ? kAmplitude : static_cast<std::int16_t>(-kAmplitude);
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlBeep::Play() {
    if (!tried_) {
        tried_ = true;
        Open();
    }
    if (device_ == 0) return;
    const auto bytes = static_cast<Uint32>(tone_.size() * sizeof tone_[0]);
    // Beeps in quick succession (a key held on a full key buffer) make one
    // long tone rather than a queue that sounds on for seconds.
    if (SDL_GetQueuedAudioSize(device_) > bytes / 2) return;
    SDL_QueueAudio(device_, tone_.data(), bytes);
}

}  // namespace tilepad
