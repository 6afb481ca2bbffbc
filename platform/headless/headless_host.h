// A host without a window: key presses come from a script, one script line
// per keyboard ask, and the picture stays in memory. Tests, the replay tool
// and the other tools run the real editor on it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/host.h"
#include "platform/headless/script.h"

namespace tilepad {

class HeadlessHost : public Host {
public:
    explicit HeadlessHost(Script script, bool stdioIsConsole = true);
    // Steps from a source instead of a fixed script (long random runs); the
    // source returns nothing when it is done.
    using StepSource = std::function<std::optional<ScriptStep>()>;
    explicit HeadlessHost(StepSource source, bool stdioIsConsole = true);

    void BeforeKeyboardAsk(Console& screen, KeyboardAsk ask) override;
    void Beep() override;
    bool StdioIsConsole() const override { return stdioIsConsole_; }
    void WriteStdout(std::string_view bytes) override;
    void Pause(int milliseconds) override;
    void OnProgramEnd(const Console& screen) override;
    void OnDocumentState(const DocumentState& state) override;

    // Called once when the editor ends, with the final picture.
    std::function<void(const Console&)> onEnd;
    // Called after each script line is carried out (for checks between passes).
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

private:
    Script script_;
    StepSource source_;
    std::size_t next_ = 0;
    std::uint64_t idleLeft_ = 0;
    bool stdioIsConsole_;
    std::uint64_t asks_ = 0;
    std::uint64_t polls_ = 0;
    std::vector<std::uint64_t> beeps_;
    std::vector<std::pair<std::string, bool>> titles_;
};

}  // namespace tilepad
