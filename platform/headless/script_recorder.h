// Writes a session as a key script: one line per keyboard ask, so that the
// headless host, which carries out one line per ask, replays it exactly.
// See docs/deliberate.md, C14.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>

#include "platform/window/window_host.h"

namespace tilepad {

class ScriptRecorder : public KeyRecorder {
public:
    explicit ScriptRecorder(std::ostream& out);
    void Transition(HostKey key, bool down, const LayoutKey& layout) override;
    void AskDone() override;
    // Writes the idle asks still counted; call once the editor has ended.
    void Finish();

private:
    void FlushIdle();
    std::ostream& out_;
    struct Recorded {
        HostKey key;
        bool down;
        LayoutKey layout;
    };
    std::optional<Recorded> transition_;
    std::uint64_t idle_ = 0;
};

}  // namespace tilepad
