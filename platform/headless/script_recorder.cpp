#include "platform/headless/script_recorder.h"

#include <string>

#include "platform/headless/script.h"

namespace tilepad {

ScriptRecorder::ScriptRecorder(std::ostream& out) : out_(out) {
    out_ << "# A TILEPAD session: one line per keyboard ask; replay with tilepad-replay.\n";
}

void ScriptRecorder::Transition(HostKey key, bool down, const LayoutKey& layout) {
    transition_ = Recorded{key, down, layout};
}

void ScriptRecorder::FlushIdle() {
    if (idle_ > 0) out_ << "idle " << idle_ << "\n";
    idle_ = 0;
}

void ScriptRecorder::AskDone() {
    if (!transition_) {
        ++idle_;
        return;
    }
    FlushIdle();
    // A press carries what the layout made of it, so that the replay, on no
    // layout at all, types the same.
    out_ << (transition_->down ? "press " : "release ") << HostKeyName(transition_->key)
         << (transition_->down ? LayoutWords(transition_->key, transition_->layout) : std::string()) << "\n";
    // Each line reaches the file at once, so a session cut short keeps what
    // it recorded.
    out_.flush();
    transition_.reset();
}

void ScriptRecorder::Finish() {
    FlushIdle();
    out_.flush();
}

}  // namespace tilepad
