// The desktop host: an SDL2 window showing the picture, the keyboard, the
// beep. Only platform/ sees SDL; the rest knows it as a Host.
#pragma once

#include <memory>
#include <string>

#include "console/host.h"
#include "console/keyboard.h"

namespace tilepad {

// Told what the window host hands to the keyboard: each key transition it
// delivers during a keyboard ask (at most one per ask), with what the
// desktop's layout made of a press, then the ask's end.
class KeyRecorder {
public:
    virtual ~KeyRecorder() = default;
    virtual void Transition(HostKey key, bool down, const LayoutKey& layout) = 0;
    virtual void AskDone() = 0;
};

// The window host, or nothing with the reason when it cannot start. With a
// recorder, every keyboard ask is reported to it.
std::unique_ptr<Host> CreateWindowHost(std::string& error, KeyRecorder* recorder = nullptr);

}  // namespace tilepad
