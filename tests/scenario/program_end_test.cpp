// The end of the editor through the real main loop: the fatal error report,
// the break at a prompt, the key prompt and the exit codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "base/errors.h"
#include "files/files.h"
#include "console/screen.h"
#include "editor/run.h"
#include "platform/headless/headless_host.h"
#include "platform/shared/screen_text.h"
#include "support/file_bytes.h"
#include "support/key_chords.h"
#include "support/run_script.h"
#include "support/scratch_dir.h"
#include "support/trim_right.h"

namespace tilepad {
namespace {

using testing::Ctrl;
using testing::TrimRight;

// Both halves are padded with zeros to four upper-case hex digits, so segment 0x1A and offset 0x2B
// give "001A:002B".
std::string AddressText(ErrorAddress address) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", address.segment, address.offset);
    return text;
}

// The expected bytes of a redirected report, with a line end before and after and two spaces
// behind TILEPAD. The address is worked out from site, so a test must pass the same
// source_location here and to RaiseError, or the two texts differ.
std::string Report(const std::string& message, const std::source_location& site) {
    return "\r\n" + message + " in module TILEPAD  at address " + AddressText(AddressOf(site)) + "\r\n";
}

// A headless host whose pause lets the keyboard deliver keys, as a window's
// does.
class HostWithKeysInPause : public HeadlessHost {
public:
    using HeadlessHost::HeadlessHost;
    // Pressed and released in this order at the end of every Pause; left empty, the host behaves
    // like its base class.
    std::vector<HostKey> keysDuringPause;
    void Pause(Console& screen, int milliseconds) override {
        HeadlessHost::Pause(screen, milliseconds);
        for (HostKey key : keysDuringPause) {
            HostKeyDown(key, false);
            HostKeyUp(key);
        }
    }
};

// The -1 defaults are what a test sees when the script does not parse: RunEnd then returns before
// the editor starts, and no expected exit code or mode matches.
struct EndRun {
    int exitCode = -1;
    std::vector<std::string> rows;  // the final picture, one byte per cell, right-trimmed
    std::string stdoutText;
    std::uint64_t asks = 0;
    std::uint64_t beeps = 0;
    bool scriptExhausted = false;
    int modeAfterEnd = -1;
};

struct EndOptions {
    // True puts the end report and the key prompt into the picture; false sends the report to
    // standard output, and no key is waited for.
    bool stdioIsConsole = true;
    // Called once, when the host carries out script line failAt (1-based),
    // in the middle of the editor's keyboard ask.
    std::uint64_t failAt = 0;
    std::function<void()> fail;
    std::vector<HostKey> keysDuringPause;
};

// Runs the whole editor once on scriptText and gathers what is left after its end. The hooks below
// hold references to result and options, which both outlive the call of RunTilepad.
EndRun RunEnd(const std::string& scriptText, const EndOptions& options = {}) {
    EndRun result;
    std::string error;
    auto script = ParseScript(scriptText, error);
    if (!script) {
        ADD_FAILURE() << "bad script: " << error;
        return result;
    }
    HostWithKeysInPause host(std::move(*script), options.stdioIsConsole);
    host.captureStdout = true;
    host.keysDuringPause = options.keysDuringPause;
    bool failed = false;
    host.afterStep = [&](const Console&) {
        // Asks counts single polls, not lines of text: with "idle 10" and failAt 5 the failure
        // comes at the fifth idle poll. The flag is set before the call because fail may leave
        // this hook by way of RaiseError and never come back to set it.
        if (!failed && options.fail && host.Asks() == options.failAt) {
            failed = true;
            options.fail();
        }
    };
    host.onEnd = [&](const Console& final) {
        for (const auto& row : ScreenText(final)) result.rows.push_back(TrimRight(testing::AsciiRow(row)));
    };
    result.exitCode = RunTilepad(host);
    result.stdoutText = host.capturedStdout;
    result.asks = host.Asks();
    result.beeps = host.Beeps().size();
    result.scriptExhausted = host.ScriptExhausted();
    // The console is a global, so its mode can still be read after RunTilepad has returned; the
    // next run changes it again.
    result.modeAfterEnd = console.screenMode;
    return result;
}

TEST(ProgramEnd, ReportBytesGoToARedirectedStandardOutput) {
    struct Case {
        int number;
        std::string message;
    };
    // 99 and 0 stand for numbers without a text of their own, which share one message.
    const std::vector<Case> cases = {
        {53, "File not found"}, {61, "Disk full"}, {5, "Illegal function call"}, {76, "Path not found"},
        {99, "Unprintable error"}, {0, "Unprintable error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Taken once per case and used for both the raised error and the expected text, so the
        // test does not depend on where this line stands.
        const auto site = std::source_location::current();
        EndOptions options;
        options.stdioIsConsole = false;
        options.failAt = 5;
        options.fail = [&] { RaiseError(c.number, site); };
        auto run = RunEnd("idle 10\ntap a\n", options);
        EXPECT_EQ(run.stdoutText, Report(c.message, site));
        EXPECT_EQ(run.exitCode, 1);
        // No key is waited for and nothing is written into the picture.
        EXPECT_EQ(run.asks, 5u);
        for (const auto& row : run.rows) EXPECT_EQ(row.find("TILEPAD"), std::string::npos) << row;
        EXPECT_EQ(run.modeAfterEnd, 0);
    }
}

TEST(ProgramEnd, TheAddressNamesTheCallSite) {
    // These must stay two separate calls: the last check needs two sites with different addresses,
    // while the check before it needs one site to give the same address in every run.
    const auto first = std::source_location::current();
    const auto second = std::source_location::current();
    auto reportOf = [](const std::source_location& site) {
        EndOptions options;
        options.stdioIsConsole = false;
        options.failAt = 2;
        options.fail = [&] { RaiseError(53, site); };
        return RunEnd("idle 5\n", options).stdoutText;
    };
    const std::string a = reportOf(first);
    EXPECT_TRUE(std::regex_search(a, std::regex(" at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$"))) << a;
    EXPECT_EQ(reportOf(first), a);
    EXPECT_NE(reportOf(second), a);
}

TEST(ProgramEnd, ConsoleShowsReportEmptyRowAndKeyPrompt) {
    const auto site = std::source_location::current();
    EndOptions options;
    options.failAt = 4;
    options.fail = [&] {
        // Text positions count from 1 and rows from 0, so this is rows[9]. The line end that opens
        // the report leaves that row empty and the text starts in rows[10].
        SetTextPosition(10, 1);
        RaiseError(53, site);
    };
    // Nothing after the failure but an idle stretch and one key.
    auto run = RunEnd("idle 4\nidle 3\ntap x\ntap y\n", options);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.stdoutText, "");
    // The report line is longer than a row of mode 7 and wraps.
    const std::string report = "File not found in module TILEPAD  at address " + AddressText(AddressOf(site));
    ASSERT_GE(run.rows.size(), 15u);
    EXPECT_EQ(run.rows[9], "");
    // The report has 54 characters: 40 fill the first row, which ends in "add", and 14 go to the
    // next. As the break falls inside a word, trimming the rows on the right loses no space and
    // the two join up exactly.
    EXPECT_EQ(run.rows[10] + run.rows[11], report);
    EXPECT_EQ(run.rows[12], "");
    EXPECT_EQ(run.rows[13], "Hit any key to return to system");
    EXPECT_EQ(run.rows[14], "");
    // The wait ended with the press of x: its release and y are never asked for.
    EXPECT_EQ(run.asks, 4u + 3u + 1u);
    EXPECT_FALSE(run.scriptExhausted);
    EXPECT_EQ(run.modeAfterEnd, 0);
}

TEST(ProgramEnd, KeysTypedBeforeThePromptOrDuringThePauseDoNotEndTheWait) {
    const auto site = std::source_location::current();
    EndOptions options;
    options.failAt = 4;
    // These keys are already in the keyboard buffer when the error is raised, and the ones in
    // keysDuringPause arrive later, during the pause. Both groups have to be thrown away before
    // the wait begins.
    options.fail = [&] {
        for (HostKey key : {HostKey::A, HostKey::Enter, HostKey::Space}) {
            HostKeyDown(key, false);
            HostKeyUp(key);
        }
        RaiseError(61, site);
    };
    options.keysDuringPause = {HostKey::B, HostKey::Enter};
    auto run = RunEnd("idle 4\nidle 3\ntap x\ntap y\n", options);
    EXPECT_EQ(run.exitCode, 1);
    // The same eight polls as with no early keys; a leftover key would have ended the wait sooner
    // and given a smaller count.
    EXPECT_EQ(run.asks, 4u + 3u + 1u);
    EXPECT_FALSE(run.scriptExhausted);
}

TEST(ProgramEnd, BreakAfterTypingYAtTheLoadQuestion) {
    const std::string script = "tap l\nidle 1\ntype y\n" + Ctrl("c") + "idle 2\ntap Enter\ntap q\n";
    auto run = RunEnd(script);
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_GE(run.rows.size(), 13u);
    // The break text follows the typed y directly, without a line end, and the prompt starts on
    // the next row.
    EXPECT_EQ(run.rows[10], "    CONTINUE? [y/N] y*Break*");
    EXPECT_EQ(run.rows[11], "Hit any key to return to system");
    EXPECT_EQ(run.rows[12], "");
    EXPECT_EQ(run.stdoutText, "");
    // The key wait ended at Enter's press; q was never seen.
    EXPECT_FALSE(run.scriptExhausted);
    EXPECT_EQ(run.modeAfterEnd, 0);

    EndOptions redirected;
    redirected.stdioIsConsole = false;
    auto quiet = RunEnd(script, redirected);
    EXPECT_EQ(quiet.exitCode, 1);
    // Redirected, the break text goes out bare, without the line ends that surround an error
    // report, and the picture keeps only the question and its answer.
    EXPECT_EQ(quiet.stdoutText, "*Break*");
    EXPECT_EQ(quiet.rows[10], "    CONTINUE? [y/N] y");
}

TEST(ProgramEnd, ExitCodes) {
    struct Case {
        const char* name;
        std::string script;
        int exitCode;
    };
    // A script that runs out acts as the window being closed, which ends with 0 even at a prompt.
    // After a break the code is already settled: closing the window at the key prompt still gives
    // 1.
    const std::vector<Case> cases = {
        {"q", "tap q\nidle 5\n", 0},
        {"window closed", "idle 5\n", 0},
        {"window closed at a prompt", "tap l\nidle 1\ntype y\n", 0},
        {"break", "tap l\nidle 1\n" + Ctrl("Pause") + "tap Enter\n", 1},
        {"break, then the window closed at the key prompt", "tap l\nidle 1\n" + Ctrl("c"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = RunEnd(c.script);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.modeAfterEnd, 0);
        EXPECT_EQ(run.stdoutText, "");
    }
    // After q nothing is written and nothing waited for.
    auto run = RunEnd("tap q\nidle 5\n");
    // The press of q, its release and one idle poll make up the pass that was under way; the other
    // four idle polls are never asked for.
    EXPECT_EQ(run.asks, 3u);
    for (const auto& row : run.rows) EXPECT_EQ(row.find("Hit any key"), std::string::npos) << row;
}

TEST(ProgramEnd, FilesWrittenBeforeAFailureAreCompleteAfterTheEnd) {
    // Declared before the run because OPEN.DAT is a relative name and has to land in the scratch
    // directory.
    testing::ScratchDirectory scratch("tilepad-program-end-");
    ASSERT_TRUE(scratch.Entered());
    const std::string name = "OPEN.DAT";
    const auto site = std::source_location::current();
    EndOptions options;
    options.stdioIsConsole = false;
    options.failAt = 4;
    options.fail = [&] {
        OpenForOutput(name, 1);
        for (int value : {0, 304, -5}) WriteNumberLine(1, value);
        RaiseError(25, site);  // with channel 1 still open
    };
    auto run = RunEnd("idle 10\n", options);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.stdoutText, Report("Device fault", site));
    // A number that is not negative has a space in place of the sign, and each number is followed
    // by a space and a line end. All three lines must be on disk although the hook never closes
    // the channel.
    EXPECT_EQ(testing::FileBytes(name), " 0 \r\n 304 \r\n-5 \r\n");
}

}  // namespace
}  // namespace tilepad
