#include "console/program_end.h"

#include <cstdio>
#include <string>

#include "files/files.h"
#include "console/screen.h"

namespace tilepad {

namespace {

bool errorPending = false;

// See docs/deliberate.md, C12.
// The pause before the key wait, so that a key still held or bouncing from
// the moment of the failure does not end it.
constexpr int kPauseMilliseconds = 250;

// The report and the prompt go to the console (the picture) or, when the
// standard output is redirected, there.
void WriteOut(const std::string& bytes) {
    if (console.host->StdioIsConsole()) {
        WriteConsoleOutput(bytes);
    } else {
        console.host->WriteStdout(bytes);
    }
}

std::string AddressText(ErrorAddress address) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", address.segment, address.offset);
    return text;
}

}  // namespace

void ResetProgramEnd() { errorPending = false; }

int FatalError(int number, ErrorAddress address) {
    errorPending = true;
    // See docs/deliberate.md, Q11.
    WriteOut("\r\n" + ErrorMessage(number) + " in " + "module " + "TILEPAD " + " at address " +
             AddressText(address) + "\r\n");
    return EndProgram();
}

int BreakProgram() {
    errorPending = true;
    WriteOut("*Break*");
    return EndProgram();
}

int EndProgram(int normalExitCode) {
    Host& host = *console.host;
    try {
        CloseAllChannels();
    } catch (const ServiceError&) {
        // A file that cannot be stored at the end keeps what it has; the end
        // goes on.
    }
    if (errorPending && host.StdioIsConsole()) {
        WriteOut("\r\nHit any key to return to system");
        host.Pause(console, kPauseMilliseconds);
        console.keyboard.Flush();
        try {
            WaitForKeyEvent();
        } catch (const ProgramEnd&) {
            // The user went away while the prompt waited: end all the same.
        }
        WriteOut("\r\n");
    }
    host.OnProgramEnd(console);
    SetScreenMode(0);
    // See docs/deliberate.md, M1.
    return errorPending ? 1 : normalExitCode;
}

}  // namespace tilepad
