// The console: a 16-colour picture in screen mode 7 (320 x 200, 40 x 25 text
// cells of 8 x 8) or 12 (640 x 480, 80 x 30 cells of 8 x 16), text written
// over the graphics, filled boxes, the key buffer and the last scan code.
// Screen mode 0 is the text console the editor was started from: the host
// before its window shows.
#pragma once

#include <array>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "console/box_memo.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/palette.h"

namespace tilepad {

inline constexpr int kMaxWidth = 640;
inline constexpr int kMaxHeight = 480;

struct Console {
    std::uint8_t screenMode = 0;
    int width = 0;
    int height = 0;
    std::array<std::uint8_t, kMaxWidth * kMaxHeight> picture{};
    std::array<Rgb, 16> palette = kDefaultPalette;
    int cursorRow = 1;
    int cursorColumn = 1;
    int textColour = 15;
    int lastPointX = 0;
    int lastPointY = 0;
    Keyboard keyboard;

    // Set whenever pixels may have changed (also when they were painted over
    // in their own colour); the host clears it once it has shown the
    // picture (platform/shared/host_base.h).
    bool pictureChanged = false;
    // Cell boxes known to be wholly one colour (mode 7 only).
    BoxMemo boxMemo;
    // Text window rows that scroll, and the grid of the current mode.
    int columns = 0;
    int rows = 0;
    int cellHeight = 8;

    Host* host = nullptr;

    std::uint8_t& Pixel(int x, int y) { return picture[static_cast<std::size_t>(y) * width + x]; }
    std::uint8_t Pixel(int x, int y) const { return picture[static_cast<std::size_t>(y) * width + x]; }
    int WindowBottomRow() const { return rows - 1; }
};

// The one console of the process.
extern Console console;

// Back to the start-up state (screen mode 0, empty buffer) on the given host.
void ResetConsole(Host* host);

using Site = std::source_location;

void SetScreenMode(int mode, const Site& site = Site::current());
void ClearScreen(const Site& site = Site::current());
void FillBox(int x, int y, int dx, int dy, int colour, const Site& site = Site::current());
void SetTextPosition(int row, int column, const Site& site = Site::current());
void SetTextColour(int colour, const Site& site = Site::current());
void PrintText(std::string_view text, bool lineEnd, const Site& site = Site::current());
void PrintNumber(int value, const Site& site = Site::current());

// The key poll: "" when no key waits, one character, or character 0 and the
// scan code of an extended key.
std::string PollKey();
std::uint8_t ReadScanCode();

// Character writing and the line end, as every printed or echoed character
// goes; the line editor and the end's console output use them directly.
void WriteCharacter(std::uint8_t code);
void LineEnd();
// Paints the text cell under the cursor with a glyph whose pixels are
// combined with textColour by exclusive or (the line editor's cursor).
void XorGlyphAtCursor(std::uint8_t code);

// The next key event, waiting for one (the line editor and the end).
KeyEvent WaitForKeyEvent();

// Plain console output for the end's report and prompt: characters at the
// text cursor, CR to column 1, LF a line end, no fit rule.
void WriteConsoleOutput(std::string_view bytes);

// A key pressed on the host: into the keyboard model, a beep when the key
// buffer was full.
void HostKeyDown(HostKey key, bool repeat, const LayoutKey& layout = {});
void HostKeyUp(HostKey key);

void Beep();

}  // namespace tilepad
