// The console's picture as characters of a text terminal. Each text cell is
// looked at as a character (code page 437 as Unicode, in its colour) or as
// graphics (block characters in the two colours that come closest to its
// pixels). The mode's text cells are then laid out on the terminal:
// - screen mode 7 (40 x 25 cells of 8 x 8 pixels) in 80 columns and 24 or
//   more rows: each cell's graphics two terminal cells wide and one high, so
//   a level cell of 8 x 16 pixels is 2 x 2 characters (3 x 2 a text cell in
//   120 x 50 and more; 1.5 x 1, three quadrant columns, where the terminal's
//   cells are known to be 1 : 2 or wider); its text written one character per column,
//   each block of text where its left edge falls;
// - screen mode 12 (80 x 30 cells of 8 x 16 pixels): one terminal cell per
//   text cell, its blank rows at the bottom left out where the terminal has
//   fewer rows;
// - mode 7 in 40 to 79 columns and 25 rows: one terminal cell per text cell.
// Only cells whose pixels changed are looked at again, and only terminal
// cells that look different are written.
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

// How a rectangle of the picture looks as one block character: its four
// quadrants (halves without quadrant blocks) in two colours.
CellLook LookOfBlock(const Console& screen, int x0, int y0, int width, int height, const TerminalStyle& style);

// Whether a look shows a character of text (not a block, not a blank).
bool IsTextLook(const CellLook& look);

// The SGR colour parameters of a colour number (ANSI order differs from the
// PC's: blue and red swap).
int AnsiColourIndex(int colour);

// Where the picture's text cells go on the terminal.
struct PictureLayout {
    enum class Kind : std::uint8_t { Single, Scaled };
    Kind kind = Kind::Single;
    int columns = 0, rows = 0;  // terminal cells the picture takes
    // Scaled: the terminal cells across and down of one text cell; where
    // threeHalves, across is 3 and counts half cells (1.5 a text cell).
    int across = 1, down = 1;
    bool threeHalves = false;
    // Scaled 2 x 1 in 24 rows: text rows 24 and 25 share the last terminal row,
    // row 24 in its upper halves, row 25 (only ever graphics) in its lower.
    bool mergeLast = false;
    // Single: the terminal row of each text row (1-based), 0 when left out.
    std::array<std::uint8_t, 31> rowOf{};
    bool operator==(const PictureLayout&) const = default;
};

// The smallest terminal that shows the picture of a screen mode (the raw
// data view's blank rows left out), for the message of a terminal too small.
void SmallestTerminalFor(const Console& screen, int& columns, int& rows);

// The bytes of the message shown in a terminal too small for the picture,
// its lines no wider than the terminal.
std::string TooSmallMessage(int needColumns, int needRows, int columns, int rows);

class TerminalPicture {
public:
    // Everything it needs is allocated here, at its largest, so that drawing
    // (the "Out of memory" report too) never needs more memory.
    explicit TerminalPicture(TerminalStyle style = {});

    // Looks at the cells that changed and finds the layout for a terminal of
    // this size; false when the picture does not fit it.
    bool Arrange(const Console& screen, int termColumns, int termRows, PictureLayout& layout);
    // A terminal cell's size in screen pixels, when the terminal told it
    // (0 when not known): it picks the layout of mode 7.
    void SetCellPixels(int width, int height) {
        cellWidth_ = width;
        cellHeight_ = height;
    }

    // The bytes that bring the terminal from what this picture wrote last
    // to the console's picture in the layout (from Arrange), drawn with its
    // top left at the terminal's (row, column), 1-based.
    std::string Update(const Console& screen, const PictureLayout& layout, int top, int left);
    // The same bytes appended to out (nothing is allocated while out has
    // the room).
    void Update(std::string& out, const Console& screen, const PictureLayout& layout, int top, int left);
    // The same, one terminal cell per text cell.
    std::string Update(const Console& screen, int top, int left);
    // The terminal shows something else now (cleared, resized, the mode
    // changed): the next update writes every cell.
    void Forget();

    const TerminalStyle& Style() const { return style_; }

private:
    struct TextCell {
        CellLook look;         // as one terminal cell
        bool text = false;     // a character of text
    };
    void Refresh(const Console& screen, int across, int down, bool threeHalves = false);
    void RefreshThreeHalves(const Console& screen, int row, int column);
    // Mode 7 at 1.5 terminal cells a text cell: the look of each terminal
    // cell of a text row (60 across), with, for a cell two text cells share,
    // the left one's or the right one's pixels left out (black). Kept where
    // the parts are in the other layouts (made again when the layout
    // changes), so it needs no memory of its own.
    CellLook& HalvesAt(int row, int column, int without) {
        return parts_[(static_cast<std::size_t>(row - 1) * 60 + (column - 1)) * 3 + without];
    }
    CellLook& PartAt(int row, int column, int part) {
        return parts_[(static_cast<std::size_t>(row - 1) * 80 + (column - 1)) * kMaxParts + part];
    }
    void Compose(const Console& screen, const PictureLayout& layout);
    void ComposeScaled(const Console& screen, const PictureLayout& layout);
    CellLook& FrameAt(int row, int column) { return frame_[static_cast<std::size_t>(row - 1) * frameColumns_ + (column - 1)]; }
    // Text cells by row and column, 1-based, 80 to a row whatever the mode.
    TextCell& CellAt(int row, int column) { return cells_[static_cast<std::size_t>(row - 1) * 80 + (column - 1)]; }
    void AppendColours(std::string& out, const CellLook& look);

    TerminalStyle style_;
    int mode_ = -1;  // the mode the cells were looked at in
    std::vector<std::uint8_t> pixels_;  // the picture the looks were made from
    std::vector<TextCell> cells_;
    // Each text cell's graphics as `across` x `down` terminal cells.
    static constexpr int kMaxParts = 6;
    static_assert(30 * 60 * 3 <= 80 * 30 * kMaxParts, "the looks at 1.5 a text cell fit where the parts are");
    std::vector<CellLook> parts_;
    int across_ = 0, down_ = 0;         // the cells the parts were made for
    bool threeHalves_ = false;
    int cellWidth_ = 0, cellHeight_ = 0;  // a terminal cell in pixels, 0 when not known
    std::vector<CellLook> merged_;      // mode 7's text rows 24 and 25 as one row of halves
    std::vector<CellLook> frame_;       // what the terminal should show
    std::vector<CellLook> shown_;       // what it shows
    int frameColumns_ = 0;
    bool haveShown_ = false;
    PictureLayout shownLayout_;
    int top_ = 0, left_ = 0;
    bool haveColours_ = false;
    CellLook colours_;                  // the colours the terminal writes in now
};

}  // namespace tilepad
