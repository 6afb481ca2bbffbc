// The host contract, kept in one place. Every host of the editor (the SDL
// window, the browser page, the text terminal, and the headless host as the
// null backend) derives from HostBase, which owns the glue they share:
//
//   - the keyboard ask (Host::BeforeKeyboardAsk): take in the backend's
//     events, hand one key transition from the key queue to the console's
//     keyboard, show a changed picture, and when the editor is idle
//     (IdleRule) show what it drew last and block until the next event;
//   - the present throttle: a change is shown at most every kPresentGap,
//     and always before the host blocks; the console's pictureChanged is
//     cleared here, on the Console& the editor handed over;
//   - the pause that still delivers keys (Host::Pause) and the end
//     (Host::OnProgramEnd): the final picture shown;
//   - waking a host that blocks, from any thread (Host::Wake): through the
//     end signals' self-pipe, which every blocking backend watches;
//   - "the user has gone": an end signal (platform/shared/end_signals.h),
//     or the backend's own reason, ends the editor with ProgramEnd at the
//     ask, before the host blocks and after it; a file service waiting on
//     another program's commit ends on an end signal too (the file-wait
//     check is installed here, for every host);
//   - the end of each batch of key events (a press still waiting for the
//     text that follows it goes without), standard output, and the title
//     composed once (DocumentTitle).
//
// A backend provides only what differs, in the virtual functions below:
// PumpEvents, Present, Block, UserGone, Beep, and optionally the hooks.
// Nothing in a backend reaches the global console: it works on the Console&
// each call hands it. A new host is one new folder with such a class, plus
// a line in the host choice (platform/desktop_main.cpp, or its own main).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "console/host.h"
#include "platform/shared/idle_rule.h"
#include "platform/shared/key_queue.h"

namespace tilepad {

class HostBase : public Host {
public:
    // See docs/deliberate.md, H1.
    // Presents closer together than this are merged; a change waits at most
    // this long (and is always shown before the host blocks).
    static constexpr std::chrono::milliseconds kPresentGap{4};
    // Block's "until the next event, however long".
    static constexpr int kForever = -1;

    HostBase();

    void BeforeKeyboardAsk(Console& screen, KeyboardAsk ask) final;
    // Not final: a test host may add what happens during the pause.
    void Pause(Console& screen, int milliseconds) override;
    void OnProgramEnd(Console& screen) final;
    void OnDocumentState(const DocumentState& state) final;
    void WriteStdout(std::string_view bytes) override;
    // From any thread: a byte on the end signals' self-pipe, which the
    // window's signal waker and the terminal's wait both watch.
    void Wake() override;

protected:
    // Takes in what the backend's events brought, feeding key presses and
    // releases into `keys`; true when anything came. The base ends the
    // batch (a press still waiting for its text is sent without it).
    virtual bool PumpEvents(Console& screen) = 0;
    // Shows the picture (only the change, unless the backend itself needs
    // more); true when something was drawn. Called only when Ready and
    // the picture changed or NeedsRedraw.
    virtual bool Present(const Console& screen) = 0;
    // Sleeps until an event comes, or at most `milliseconds` (kForever: no
    // limit), then takes in what came. False when waiting is no use any
    // more (the backend's user has gone).
    virtual bool Block(Console& screen, int milliseconds) = 0;
    // The exit code when the backend's user has gone (window closed,
    // terminal lost, script done); nothing while the user is there.
    virtual std::optional<int> UserGone() const = 0;

    // Whether a picture can be shown at all now (the window is up).
    virtual bool Ready(const Console& /*screen*/) const { return true; }
    // The backend must draw though the picture did not change (exposed,
    // resized); RedrawNow: at once, without the throttle.
    virtual bool NeedsRedraw() const { return false; }
    virtual bool RedrawNow() const { return false; }
    // At each ask's start (before any event is taken in), and at its end
    // (slept: the host blocked during it).
    virtual void AskStarting(Console& /*screen*/, KeyboardAsk /*ask*/) {}
    virtual void AskDone(Console& /*screen*/, bool /*slept*/) {}
    // The title (DocumentTitle of the state) changed.
    virtual void ShowTitle(const std::string& /*title*/, const DocumentState& /*state*/) {}
    // After the final picture is shown at the end.
    virtual void Ended(Console& /*screen*/) {}

    // Whether a keyboard ask is under way (not a pause, not the end).
    bool InAsk() const { return inAsk_; }

    KeyQueue keys;

private:
    void ThrowIfUserGone() const;
    // The backend's PumpEvents and Block, each followed by the end of its
    // batch of key events (KeyQueue::Flush).
    bool Pump(Console& screen);
    bool Wait(Console& screen, int milliseconds);
    bool PresentIfDue(Console& screen, bool now);

    IdleRule idle_;
    std::chrono::steady_clock::time_point lastPresent_{};
    bool inAsk_ = false;
};

}  // namespace tilepad
