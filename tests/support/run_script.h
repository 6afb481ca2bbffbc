// Runs the real editor on the headless host with a key script, in this
// process, and keeps what the end left behind.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "editor/run.h"
#include "platform/headless/headless_host.h"

namespace tilepad::testing {

// A UTF-8 screen row with one byte per cell: non-ASCII cells become '\x7f'.
std::string AsciiRow(const std::string& utf8);

struct RunResult {
    int exitCode = 0;
    std::unique_ptr<Console> finalConsole;  // the picture just before the end gave the display back
    std::vector<std::string> text;          // the final screen read back as text
    std::string stdoutText;                 // what the editor wrote to standard output
    std::vector<std::uint64_t> beeps;
    std::uint64_t asks = 0;
    // Keys the editor no longer took after the script's end (the run failed).
    int keysUnreadAtEnd = 0;
    // Each title the window would have shown and whether the level was unsaved.
    std::vector<std::pair<std::string, bool>> titles;

    // Text row r (1-based) of the final screen, one byte per cell: ASCII as
    // it is, any other character (or no match) as '\x7f'.
    std::string Row(int r) const { return AsciiRow(text.at(static_cast<std::size_t>(r - 1))); }
};

struct RunOptions {
    bool stdioIsConsole = true;
    StartOptions start;
};

// Fails the current test (and returns an empty result) when the script does
// not parse.
RunResult RunScript(std::string_view script, RunOptions options = {});

// The same screen read of the live console, for checks in the middle of a run.
std::vector<std::string> CurrentText();

}  // namespace tilepad::testing
