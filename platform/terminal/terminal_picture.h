// The console's picture as characters of a text terminal, one terminal cell
// per text cell of the screen mode: a cell that shows a character shows it
// (code page 437 as Unicode) in its colour, any other cell the block
// character and two colours that come closest to its pixels. Only cells
// whose pixels changed are looked at again, and only cells that look
// different are written.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tilepad {

struct Console;

struct CellLook {
    char32_t character = U' ';
    std::uint8_t foreground = 7;
    std::uint8_t background = 0;
    // Underlined: the line editor's insert cursor over the character.
    bool underline = false;
    bool operator==(const CellLook&) const = default;
};

struct TerminalStyle {
    // Quadrant blocks (a terminal font with them); without, halves only
    // (code page 437's own blocks, as the Linux console's font has).
    bool quadrants = true;
    // Colours as exact RGB; otherwise the terminal's 16 colours.
    bool trueColour = false;
    // Bright background colours (SGR 100 to 107); without, a bright colour
    // is always the foreground.
    bool brightBackground = true;
};

// How one text cell of the picture looks in characters.
CellLook LookOfCell(const Console& screen, int row, int column, const TerminalStyle& style);

// The SGR colour parameters of a colour number (ANSI order differs from the
// PC's: blue and red swap).
int AnsiColourIndex(int colour);

class TerminalPicture {
public:
    explicit TerminalPicture(TerminalStyle style = {}) : style_(style) {}

    // The bytes that bring the terminal from what this picture wrote last
    // to the console's picture, drawn with its top left at the terminal's
    // (row, column), 1-based.
    std::string Update(const Console& screen, int top, int left);
    // The terminal shows something else now (cleared, resized, the mode
    // changed): the next update writes every cell.
    void Forget();

    const TerminalStyle& Style() const { return style_; }

private:
    void AppendColours(std::string& out, const CellLook& look);

    TerminalStyle style_;
    int mode_ = -1;
    int top_ = 0;
    int left_ = 0;
    std::vector<std::uint8_t> pixels_;  // the picture the looks were made from
    std::vector<CellLook> looks_;       // what each terminal cell shows
    bool haveColours_ = false;
    CellLook colours_;                  // the colours the terminal writes in now
};

}  // namespace tilepad
