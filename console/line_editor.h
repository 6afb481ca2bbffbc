// The line editor behind PromptLine: one line of up to 255 characters typed
// at the text cursor, with overwrite and insert modes, a cursor glyph and the
// editing keys of a PC console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/keyboard.h"

namespace tilepad {

inline constexpr std::size_t kMaxLineLength = 255;

// What a key event does to the line.
enum class LineAction : std::uint8_t {
    Store,         // the character goes into the line
    Enter,
    Backspace,
    Delete,
    Left,
    Right,         // at the end of the line it adds a blank
    Home,
    End,
    WordLeft,
    WordRight,
    ToggleInsert,
    EraseLine,
    EraseToEnd,
    Tab,
    Break,
    Beep,          // a beep, nothing else
    Ignore,
};

LineAction ActionOf(const KeyEvent& event);

// Lets the user type one line from the text cursor (from column 1 of the next
// row when the cursor stands in pending wrap) until Enter, then makes a line
// end from the screen cell of the edit position (from the pending wrap when
// the text ends exactly at the right edge) and returns the line.
// insertMode is the mode at the start and, on return, the mode at the end.
// Ctrl-C or Ctrl-Break moves the text cursor to the end of the typed text,
// empties the key buffer and throws BreakRequest.
std::string EditLine(bool& insertMode);

}  // namespace tilepad
