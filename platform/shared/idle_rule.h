// When a host may sleep until its next event, the same for every host that
// sleeps: at a key wait with no key to give, or once the editor has asked
// the keyboard many times in a row with nothing happening.
#pragma once

#include <chrono>

#include "console/host.h"
#include "console/screen.h"
#include "platform/shared/key_queue.h"

namespace tilepad {

class IdleRule {
public:
    // One keyboard ask. activity: an event came, a key was handed over or a
    // change was shown; keyWaitWithoutKey: the editor waits for a key and the
    // keyboard has none; keysQueued: the host still holds keys to hand over.
    bool SleepAfter(bool activity, bool keyWaitWithoutKey, bool keysQueued) {
        if (activity || keysQueued) {
            idleAsks_ = 0;
        } else if (idleAsks_ < kIdleAsks) {
            ++idleAsks_;
        }
        return !keysQueued && (keyWaitWithoutKey || idleAsks_ >= kIdleAsks);
    }

    // One keyboard ask of a host that sleeps when idle: pump() takes in what
    // came and says whether anything did, one key transition is handed to
    // the keyboard, present(now) shows a change and says whether it drew;
    // when the editor is idle, present(true) shows what it drew last and
    // sleep() waits for the next event. True when it slept.
    template <class Pump, class Present, class Sleep>
    bool Ask(KeyQueue& keys, Console& screen, KeyboardAsk ask, Pump&& pump, Present&& present, Sleep&& sleep) {
        const bool events = pump();
        // Keys that came in while the host slept count as activity here, so
        // the passes that carry them out run before it sleeps again.
        const bool keysWaited = keys.Waiting();
        keys.Deliver(screen);
        const bool drawn = present(false);
        const bool keyWaitWithoutKey = ask == KeyboardAsk::KeyWait && !screen.keyboard.HasEvent();
        if (!SleepAfter(events || keysWaited || drawn, keyWaitWithoutKey, keys.Waiting())) return false;
        // Whatever the editor drew last is on the screen before it sleeps,
        // so nothing is due until the next event.
        present(true);
        sleep();
        return true;
    }

private:
    // Asks without activity before the host sleeps: a few main-loop passes.
    static constexpr int kIdleAsks = 300;
    int idleAsks_ = 0;
};

// The end's pause: keys typed during it reach the keyboard at once (the end
// throws them away after it) and changes are shown; wait(milliseconds)
// sleeps until an event or that long and says whether to go on.
template <class Pump, class Present, class Wait>
void PauseDelivering(int milliseconds, KeyQueue& keys, Console& screen, Pump&& pump, Present&& present, Wait&& wait) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        pump();
        keys.DeliverAll(screen);
        present();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0 || !wait(static_cast<int>(left))) break;
    }
}

}  // namespace tilepad
