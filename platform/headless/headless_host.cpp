#include "platform/headless/headless_host.h"

#include <cstdio>

#include "console/screen.h"

namespace tilepad {

HeadlessHost::HeadlessHost(Script script, bool stdioIsConsole)
    : script_(std::move(script)), stdioIsConsole_(stdioIsConsole) {
    keys.keepAltEnter = false;
    // See docs/deliberate.md, H3.
    keys.asksPerTransition = 1;
}

HeadlessHost::HeadlessHost(StepSource source, bool stdioIsConsole)
    : source_(std::move(source)), stdioIsConsole_(stdioIsConsole) {
    keys.keepAltEnter = false;
    keys.asksPerTransition = 1;
}

bool HeadlessHost::ScriptExhausted() const {
    return idleLeft_ == 0 && (source_ ? sourceDone_ : next_ >= script_.steps.size());
}

std::optional<ScriptStep> HeadlessHost::NextStep() {
    if (source_) {
        if (sourceDone_) return std::nullopt;
        auto step = source_();
        if (!step) sourceDone_ = true;
        return step;
    }
    if (next_ >= script_.steps.size()) return std::nullopt;
    return script_.steps[next_++];
}

void HeadlessHost::AskStarting(Console&, KeyboardAsk ask) {
    ++asks_;
    if (ask == KeyboardAsk::Poll) ++polls_;
}

bool HeadlessHost::PumpEvents(Console& screen) {
    // Lines are the keyboard asks' own; a pause or the end takes none.
    if (!InAsk() || gone_) return false;
    if (idleLeft_ > 0) {
        --idleLeft_;
        return false;
    }
    const std::optional<ScriptStep> step = NextStep();
    if (!step) {
        // See docs/deliberate.md, H4.
        // A finished script is a closed window, once the editor has taken
        // the keys typed before it: they are carried out as a designer's
        // would be. Keys it no longer takes end the run as a failure.
        const int unread = screen.keyboard.EventCount();
        if (unread == 0 && !keys.Waiting()) {
            gone_ = 0;
        } else if (unread != unreadBefore_) {
            unreadBefore_ = unread;
            asksWithoutTaking_ = 0;
        } else if (++asksWithoutTaking_ >= kAsksWithoutTaking) {
            unreadAtEnd_ = unread;
            gone_ = 1;
        }
        return false;
    }
    switch (step->kind) {
        case ScriptStep::Press: keys.Scripted(step->key, true, screen.keyboard.IsDown(step->key), step->layout); break;
        case ScriptStep::Release: keys.Scripted(step->key, false, false); break;
        case ScriptStep::Idle:
            idleLeft_ = step->idleLines - 1;
            return false;
    }
    return true;
}

void HeadlessHost::AskDone(Console& screen, bool) {
    if (afterStep) afterStep(screen);
}

void HeadlessHost::Beep() { beeps_.push_back(asks_); }

void HeadlessHost::WriteStdout(std::string_view bytes) {
    if (captureStdout) {
        capturedStdout.append(bytes);
    } else {
        HostBase::WriteStdout(bytes);
    }
}

void HeadlessHost::ShowTitle(const std::string& title, const DocumentState& state) {
    // Enough for any test; a long random run does not grow without end.
    constexpr std::size_t kMostTitles = 10000;
    if (titles_.size() < kMostTitles) titles_.emplace_back(title, state.unsaved);
}

void HeadlessHost::Ended(Console& screen) {
    if (onEnd) onEnd(screen);
}

}  // namespace tilepad
