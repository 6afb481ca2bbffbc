// The text terminal host: the editor in the terminal it was started from,
// its picture drawn in characters (see terminal_picture.h), its keys read
// from the terminal (terminal_keys.h), the beep the terminal's bell.
#pragma once

#include <memory>
#include <string>

#include "console/host.h"
#include "platform/terminal/terminal_keys.h"

namespace tilepad {

class KeyQueue;

// The terminal host, or nothing with the reason when standard input and
// output are not a terminal.
std::unique_ptr<Host> CreateTerminalHost(std::string& error);

// Hands one decoded key to the keyboard's transition queue. A terminal that
// reports releases gives each transition as it comes; otherwise the key is
// a tap: its press, then its release, with Ctrl, Alt (and Shift for keys
// without a character) held around it.
void FeedTerminalKey(const TerminalKeyEvent& event, bool releasesReported, KeyQueue& keys);

}  // namespace tilepad
