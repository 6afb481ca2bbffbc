// The beep: a short square-wave tone through SDL audio. The audio device is
// opened at the first beep, so a session that never beeps never touches the
// sound system; without an audio device the beep is silent.
#pragma once

#include <cstdint>
#include <vector>

namespace tilepad {

class SdlBeep {
public:
    SdlBeep() = default;
    SdlBeep(const SdlBeep&) = delete;
    SdlBeep& operator=(const SdlBeep&) = delete;
    ~SdlBeep();

    void Play();

private:
    bool Open();

    bool tried_ = false;
    std::uint32_t device_ = 0;
    std::vector<std::int16_t> tone_;
};

}  // namespace tilepad
