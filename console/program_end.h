// The end of the editor: the fatal error report, the break, and EndProgram,
// which closes the files, waits for a key after a failure, gives the display
// back and yields the exit code.
#pragma once

#include "base/errors.h"

namespace tilepad {

// Thrown by the line editor when Ctrl-C or Ctrl-Break is typed; the top of
// the program turns it into the break.
struct BreakRequest {};

void ResetProgramEnd();

// Each writes what it must, then ends through EndProgram; the result is the
// process's exit code.
int FatalError(int number, ErrorAddress address);
int BreakProgram();
// normalExitCode is used when no error is pending.
int EndProgram(int normalExitCode = 0);

}  // namespace tilepad
