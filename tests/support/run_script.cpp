/*
 * Parses a key script, drives the editor with it on a headless host, and copies what the host
 * recorded into a RunResult.
 */
#include "support/run_script.h"

#include <gtest/gtest.h>

#include "editor/run.h"
#include "platform/shared/screen_text.h"

namespace tilepad::testing {

RunResult RunScript(std::string_view scriptText, RunOptions options) {
    RunResult result;
    std::string error;
    auto script = ParseScript(scriptText, error);
    if (!script) {
        ADD_FAILURE() << "bad script: " << error;
        return result;
    }
    HeadlessHost host(std::move(*script), options.stdioIsConsole);
    host.captureStdout = true;
    // The picture is copied inside this callback, since the console passed in is the state before
    // the display is given back.
    host.onEnd = [&](const Console& final) {
        result.finalConsole = std::make_unique<Console>(final);
        result.text = ScreenText(final);
    };
    result.exitCode = RunTilepad(host, options.start);
    result.titles = host.Titles();
    result.stdoutText = host.capturedStdout;
    result.beeps = host.Beeps();
    result.asks = host.Asks();
    result.keysUnreadAtEnd = host.KeysUnreadAtEnd();
    return result;
}

std::string AsciiRow(const std::string& utf8) {
    std::string row;
    for (unsigned char c : utf8) {
        if (c < 0x80) {
            // Continuation bytes (10xxxxxx) add nothing, so a character of two or three bytes
            // still takes one cell: C3 A9 becomes a single '\x7f', and columns can be counted by
            // index.
            row += static_cast<char>(c);
        } else if ((c & 0xC0) != 0x80) {
            row += '\x7f';  // the first byte of a multi-byte character
        }
    }
    return row;
}

std::vector<std::string> CurrentText() { return ScreenText(console); }

}  // namespace tilepad::testing
