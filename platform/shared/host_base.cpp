#include "platform/shared/host_base.h"

#include <cstdio>

#include "console/screen.h"
#include "files/file_staging.h"
#include "platform/shared/end_signals.h"

namespace tilepad {

namespace {

void EndWaitOnSignal() {
    if (EndSignalReceived()) throw ProgramEnd{1};
}

}  // namespace

HostBase::HostBase() {
    // A load or save waiting for another program's commit ends on a signal
    // too, whichever host runs.
    SetFileWaitCheck(EndWaitOnSignal);
}

void HostBase::ThrowIfUserGone() const {
    if (EndSignalReceived()) throw ProgramEnd{1};
    if (const auto code = UserGone()) throw ProgramEnd{*code};
}

bool HostBase::PresentIfDue(Console& screen, bool now) {
    if (!Ready(screen)) return false;
    if (!screen.pictureChanged && !NeedsRedraw()) return false;
    const auto t = std::chrono::steady_clock::now();
    if (!now && !RedrawNow() && t - lastPresent_ < kPresentGap) return false;
    screen.pictureChanged = false;
    // See docs/deliberate.md, M7.
    // A pass may change pixels and change them back (neighbouring cells share
    // an edge): only a picture that differs from the one shown counts.
    if (!Present(screen)) return false;
    lastPresent_ = t;
    return true;
}

bool HostBase::Pump(Console& screen) {
    const bool any = PumpEvents(screen);
    // The end of a batch: a press still waiting for its text goes without.
    keys.Flush();
    return any;
}

bool HostBase::Wait(Console& screen, int milliseconds) {
    const bool goOn = Block(screen, milliseconds);
    keys.Flush();
    return goOn;
}

void HostBase::BeforeKeyboardAsk(Console& screen, KeyboardAsk ask) {
    ThrowIfUserGone();
    struct AskScope {
        bool& flag;
        explicit AskScope(bool& f) : flag(f) { flag = true; }
        ~AskScope() { flag = false; }
    } scope(inAsk_);
    AskStarting(screen, ask);
    const bool slept = idle_.Ask(
        keys, screen, ask, [this, &screen] { return Pump(screen); },
        [this, &screen](bool now) { return PresentIfDue(screen, now); },
        [this, &screen] {
            ThrowIfUserGone();
            Wait(screen, kForever);
        });
    ThrowIfUserGone();
    AskDone(screen, slept);
}

void HostBase::Pause(Console& screen, int milliseconds) {
    PauseDelivering(
        milliseconds, keys, screen, [this, &screen] { Pump(screen); },
        [this, &screen] { PresentIfDue(screen, true); },
        [this, &screen](int left) { return !EndSignalReceived() && !UserGone() && Wait(screen, left); });
}

void HostBase::OnProgramEnd(Console& screen) {
    Pump(screen);
    PresentIfDue(screen, true);
    Ended(screen);
}

void HostBase::OnDocumentState(const DocumentState& state) { ShowTitle(DocumentTitle(state), state); }

void HostBase::Wake() { WakeFromSignal(); }

void HostBase::WriteStdout(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

}  // namespace tilepad
