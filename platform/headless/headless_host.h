// The null backend of the host contract (platform/shared/host_base.h): key
// presses come from a script, one script line per keyboard ask, through the
// same key queue as the real hosts' keys, and the picture stays in memory.
// Tests, the replay tool and the other tools run the real editor on it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless/script.h"
#include "platform/shared/host_base.h"

namespace tilepad {

class HeadlessHost : public HostBase {
public:
    explicit HeadlessHost(Script script, bool stdioIsConsole = true);
    // Steps from a source instead of a fixed script (long random runs); the
    // source returns nothing when it is done.
    using StepSource = std::function<std::optional<ScriptStep>()>;
    explicit HeadlessHost(StepSource source, bool stdioIsConsole = true);

    void Beep() override;
    bool StdioIsConsole() const override { return stdioIsConsole_; }
    void WriteStdout(std::string_view bytes) override;

    // Called once when the editor ends, with the final picture.
    std::function<void(const Console&)> onEnd;
    // Called after each keyboard ask the script's lines carry (for checks
    // between passes); it may throw, as a failing service does.
    std::function<void(const Console&)> afterStep;

    // Standard output goes to the process's stdout unless captured here.
    bool captureStdout = false;
    std::string capturedStdout;

    std::uint64_t Asks() const { return asks_; }
    // Key polls; the main loop polls once per pass.
    std::uint64_t Polls() const { return polls_; }
    // The ask number at which each beep sounded.
    const std::vector<std::uint64_t>& Beeps() const { return beeps_; }
    bool ScriptExhausted() const;
    // The titles a window would have shown, in turn, and whether the level
    // was unsaved at each (the first 10000).
    std::vector<std::pair<std::string, bool>> Titles() const { return titles_; }
    // Keys still in the key buffer when the script ended that the editor
    // no longer took (0: none; the run then ended with exit code 1).
    int KeysUnreadAtEnd() const { return unreadAtEnd_; }

    // See docs/deliberate.md, H4.
    // After the script's end, asks in a row in which the editor takes no key
    // from a buffer that still holds some, before the keys count as unread
    // (the editor waits for something else: a plain Enter, a scan code).
    static constexpr std::uint64_t kAsksWithoutTaking = 1000;

protected:
    bool PumpEvents(Console& screen) override;
    bool Present(const Console&) override { return false; }
    // A script's time is its lines: nothing to wait for.
    bool Block(Console&, int) override { return false; }
    std::optional<int> UserGone() const override { return gone_; }
    void AskStarting(Console& screen, KeyboardAsk ask) override;
    void AskDone(Console& screen, bool slept) override;
    void ShowTitle(const std::string& title, const DocumentState& state) override;
    void Ended(Console& screen) override;

private:
    // The next step, or nothing when the script is done.
    std::optional<ScriptStep> NextStep();

    Script script_;
    StepSource source_;
    std::size_t next_ = 0;
    std::uint64_t idleLeft_ = 0;
    bool stdioIsConsole_;
    bool sourceDone_ = false;
    std::uint64_t asks_ = 0;
    std::uint64_t polls_ = 0;
    std::uint64_t asksWithoutTaking_ = 0;
    int unreadBefore_ = -1;
    std::optional<int> gone_;
    int unreadAtEnd_ = 0;
    std::vector<std::uint64_t> beeps_;
    std::vector<std::pair<std::string, bool>> titles_;
};

}  // namespace tilepad
