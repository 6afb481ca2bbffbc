#include "platform/script_recorder.h"

namespace tilepad {

ScriptRecorder::ScriptRecorder(std::ostream& out) : out_(out) {
    out_ << "# A TILEPAD session: one line per keyboard ask; replay with tilepad-replay.\n";
}

void ScriptRecorder::Transition(HostKey key, bool down) { transition_ = std::make_pair(key, down); }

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
    out_ << (transition_->second ? "press " : "release ") << HostKeyName(transition_->first) << "\n";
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
