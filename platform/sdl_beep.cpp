/*
 * Sounds a short square-wave beep through SDL's audio queue. The first Play opens the device and
 * computes the tone; later calls only queue the same samples again. When the device cannot be
 * opened, device_ is 0 and Play stays silent without trying again.
 */
#include "platform/sdl_beep.h"

#include <SDL.h>

namespace tilepad {

namespace {

constexpr int kToneHz = 800;
constexpr int kToneMilliseconds = 120;
constexpr std::int16_t kAmplitude = 6000;

}  // namespace

SdlBeep::~SdlBeep() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

bool SdlBeep::Open() {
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
    // SDL may grant another rate than the one asked for, so both lengths come from have. At 48000
    // Hz this makes 5760 samples that change sign every 30, which is 800 Hz.
    const int samples = have.freq * kToneMilliseconds / 1000;
    const int halfPeriod = have.freq / (2 * kToneHz);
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
    // At 48000 Hz the tone is 11520 bytes, so another is queued only when 60 ms or less are left
    // to play.
    const auto bytes = static_cast<Uint32>(tone_.size() * sizeof tone_[0]);
    // Beeps in quick succession (a key held on a full key buffer) make one
    // long tone rather than a queue that sounds on for seconds.
    if (SDL_GetQueuedAudioSize(device_) > bytes / 2) return;
    SDL_QueueAudio(device_, tone_.data(), bytes);
}

}  // namespace tilepad
