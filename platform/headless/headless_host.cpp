#include "platform/headless/headless_host.h"

#include <cstdio>

#include "console/screen.h"

namespace tilepad {

HeadlessHost::HeadlessHost(Script script, bool stdioIsConsole)
    : script_(std::move(script)), stdioIsConsole_(stdioIsConsole) {}

HeadlessHost::HeadlessHost(StepSource source, bool stdioIsConsole)
    : source_(std::move(source)), stdioIsConsole_(stdioIsConsole) {}

bool HeadlessHost::ScriptExhausted() const { return idleLeft_ == 0 && next_ >= script_.steps.size(); }

void HeadlessHost::BeforeKeyboardAsk(Console& screen, KeyboardAsk ask) {
    ++asks_;
    if (ask == KeyboardAsk::Poll) ++polls_;
    if (idleLeft_ > 0) {
        --idleLeft_;
    } else {
        std::optional<ScriptStep> sourced;
        if (source_) {
            sourced = source_();
            if (!sourced) throw ProgramEnd{0};
        } else if (next_ >= script_.steps.size()) {
            // A finished script is a closed window.
            throw ProgramEnd{0};
        }
        const ScriptStep& step = sourced ? *sourced : script_.steps[next_++];
        switch (step.kind) {
            case ScriptStep::Press: HostKeyDown(step.key, screen.keyboard.IsDown(step.key), step.layout); break;
            case ScriptStep::Release: HostKeyUp(step.key); break;
            case ScriptStep::Idle: idleLeft_ = step.idleLines - 1; break;
        }
    }
    if (afterStep) afterStep(screen);
}

void HeadlessHost::Beep() { beeps_.push_back(asks_); }

void HeadlessHost::WriteStdout(std::string_view bytes) {
    if (captureStdout) {
        capturedStdout.append(bytes);
    } else {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    }
}

void HeadlessHost::Pause(int) {}

void HeadlessHost::OnDocumentState(const DocumentState& state) {
    // Enough for any test; a long random run does not grow without end.
    constexpr std::size_t kMostTitles = 10000;
    if (titles_.size() < kMostTitles) titles_.emplace_back(DocumentTitle(state), state.unsaved);
}

void HeadlessHost::OnProgramEnd(const Console& screen) {
    if (onEnd) onEnd(screen);
}

}  // namespace tilepad
