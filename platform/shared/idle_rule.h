// When a host may sleep until its next event, the same for every host that
// sleeps: at a key wait with no key to give, or once the editor has asked
// the keyboard many times in a row with nothing happening.
#pragma once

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

private:
    // Asks without activity before the host sleeps: a few main-loop passes.
    static constexpr int kIdleAsks = 300;
    int idleAsks_ = 0;
};

}  // namespace tilepad
