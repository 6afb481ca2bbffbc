#include "console/line_editor.h"

#include <algorithm>

#include "console/program_end.h"
#include "console/scan_codes.h"
#include "console/screen.h"

namespace tilepad {

namespace {

constexpr std::uint8_t kOverwriteGlyph = 219;  // full block
constexpr std::uint8_t kInsertGlyph = 220;     // lower half block

// Characters of keys typed with Ctrl held: the letter's code less 64.
constexpr std::uint8_t Ctrl(char key) { return static_cast<std::uint8_t>(key - '@'); }
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kCtrlBackspace = 127;
constexpr std::uint8_t kFirstPrintable = 32;

// Alt with a letter, digit, symbol or one of Esc, Backspace, Enter, Tab, an
// arrow-block key or a function key.
bool IsAltScan(std::uint8_t scan) {
    return scan == 1 || scan == 14 || (scan >= 16 && scan <= 28) || (scan >= 30 && scan <= 41) ||
           (scan >= 43 && scan <= 53) || (scan >= 104 && scan <= 113) || (scan >= 120 && scan <= 131) ||
           scan == 139 || scan == 140 || (scan >= 151 && scan <= 163) || scan == 165;
}

// Shift or Ctrl with F1 to F12.
bool IsShiftOrCtrlFunctionScan(std::uint8_t scan) {
    return (scan >= 84 && scan <= 103) || (scan >= 135 && scan <= 138);
}

// See docs/deliberate.md, C8.
LineAction ActionOfExtended(std::uint8_t scan) {
    switch (scan) {
        case scan::Left: return LineAction::Left;
        case scan::Right: return LineAction::Right;
        case scan::Home: return LineAction::Home;
        case scan::End: return LineAction::End;
        case scan::CtrlLeft: return LineAction::WordLeft;
        case scan::CtrlRight: return LineAction::WordRight;
        case scan::Ins: return LineAction::ToggleInsert;
        case scan::Del: return LineAction::Delete;
        case scan::CtrlEnd: return LineAction::EraseToEnd;
        case scan::Up:
        case scan::Down:
        case scan::PgUp:
        case scan::PgDn:
        case scan::CtrlHome:
        case scan::CtrlPgDn:
            return LineAction::Beep;
        default:
            break;
    }
    if (IsAltScan(scan) || IsShiftOrCtrlFunctionScan(scan)) return LineAction::Beep;
    // F1 to F12 and the keys the editor has no use for (Shift-Tab, Ctrl-PgUp,
    // Ctrl with Up, Down, Ins, Del or Tab).
    return LineAction::Ignore;
}

bool IsWordCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The line while it is typed, and where its characters stand on the screen.
// Character i stands (startColumn - 1 + i) cells on from the start cell,
// wrapping at the right edge; a scroll of the text window moves the start
// row up, so every character keeps its cell.
class LineEditor {
public:
    explicit LineEditor(bool insertMode) : insert_(insertMode) {
        if (console.cursorColumn > console.columns) LineEnd();
        startRow_ = console.cursorRow;
        startColumn_ = console.cursorColumn;
    }

    std::string Run() {
        for (;;) {
            const KeyEvent event = NextKey();
            switch (ActionOf(event)) {
                case LineAction::Store: Store(static_cast<char>(event.character)); break;
                case LineAction::Enter:
                    EndLine();
                    return line_;
                case LineAction::Backspace:
                    if (pos_ > 0) {
                        --pos_;
                        Erase(pos_, 1);
                    } else {
                        Erase(0, 1);
                    }
                    break;
                case LineAction::Delete: Erase(pos_, 1); break;
                case LineAction::Left:
                    if (pos_ > 0) --pos_;
                    break;
                case LineAction::Right:
                    if (pos_ < line_.size()) {
                        ++pos_;
                    } else {
                        Store(' ');
                    }
                    break;
                case LineAction::Home: pos_ = 0; break;
                case LineAction::End: pos_ = line_.size(); break;
                case LineAction::WordLeft: WordLeft(); break;
                case LineAction::WordRight: WordRight(); break;
                case LineAction::ToggleInsert: insert_ = !insert_; break;
                case LineAction::EraseLine:
                    pos_ = 0;
                    Erase(0, line_.size());
                    break;
                case LineAction::EraseToEnd: Erase(pos_, line_.size() - pos_); break;
                case LineAction::Tab: {
                    // See docs/deliberate.md, C13.
                    // A refused blank leaves the line as it is, so the rest
                    // would be refused too: one beep is enough.
                    const std::size_t blanks = 8 - pos_ % 8;
                    for (std::size_t i = 0; i < blanks; ++i) {
                        if (!Store(' ')) break;
                    }
                    break;
                }
                case LineAction::Break:
                    MoveTo(line_.size());
                    console.keyboard.Flush();
                    throw BreakRequest{};
                case LineAction::Beep: Beep(); break;
                case LineAction::Ignore: break;
            }
        }
    }

    bool InsertMode() const { return insert_; }

private:
    // The next key, with the cursor glyph shown at the edit position while
    // it is awaited and taken away before anything changes.
    KeyEvent NextKey() {
        const std::uint8_t glyph = insert_ ? kInsertGlyph : kOverwriteGlyph;
        if (!MoveTo(pos_)) return WaitForKeyEvent();
        const int row = console.cursorRow;
        const int column = console.cursorColumn;
        XorGlyphAtCursor(glyph);
        auto takeAway = [&] {
            console.cursorRow = row;
            console.cursorColumn = column;
            XorGlyphAtCursor(glyph);
        };
        try {
            const KeyEvent event = WaitForKeyEvent();
            takeAway();
            return event;
        } catch (...) {
            takeAway();
            throw;
        }
    }

    // Puts the text cursor on the cell of character index. A cell at the
    // start of a row is reached by a line end from the row above, as the
    // character writing wraps, so a line that runs past the bottom of the
    // text window scrolls it. False when the cell has scrolled off the top.
    bool MoveTo(std::size_t index) {
        const int columns = console.columns;
        const int linear = startColumn_ - 1 + static_cast<int>(index);
        const int row = startRow_ + linear / columns;
        const int column = linear % columns + 1;
        if (index > 0 && column == 1) {
            if (row - 1 < 1 || row - 1 > console.rows) return false;
            console.cursorRow = row - 1;
            console.cursorColumn = columns + 1;
            LineEnd();
            // A scroll moved the whole line up with the window.
            startRow_ += console.cursorRow - row;
            return true;
        }
        if (row < 1 || row > console.rows) return false;
        console.cursorRow = row;
        console.cursorColumn = column;
        return true;
    }

    // Enter's line end, from the edit position. At the end of a text whose
    // last character filled the last column the cursor stands in pending
    // wrap on that row, and the line end is the pending wrap's own: one row
    // down, so a text that exactly fills its row uses one row. See
    // docs/deliberate.md, F4.
    void EndLine() {
        const int columns = console.columns;
        const int linear = startColumn_ - 1 + static_cast<int>(pos_);
        if (pos_ > 0 && pos_ == line_.size() && linear % columns == 0) {
            const int row = startRow_ + linear / columns - 1;
            if (row >= 1 && row <= console.rows) {
                console.cursorRow = row;
                console.cursorColumn = columns + 1;
                LineEnd();
                return;
            }
        }
        MoveTo(pos_);
        LineEnd();
    }

    // Writes the line again from index on, and blanks over the cells of
    // characters that are gone (the line was oldLength long).
    void Redraw(std::size_t from, std::size_t oldLength) {
        const std::size_t end = std::max(line_.size(), oldLength);
        for (std::size_t i = from; i < end; ++i) {
            if (!MoveTo(i)) continue;
            WriteCharacter(i < line_.size() ? static_cast<std::uint8_t>(line_[i]) : std::uint8_t{' '});
        }
    }

    // The character at the edit position, replaced or (in insert mode or at
    // the end) added; false and a beep when the line is full.
    bool Store(char c) {
        const std::size_t oldLength = line_.size();
        if (insert_ || pos_ == oldLength) {
            if (oldLength >= kMaxLineLength) {
                Beep();
                return false;
            }
            line_.insert(pos_, 1, c);
        } else {
            line_[pos_] = c;
        }
        Redraw(pos_, oldLength);
        ++pos_;
        return true;
    }

    void Erase(std::size_t at, std::size_t count) {
        if (at >= line_.size() || count == 0) return;
        const std::size_t oldLength = line_.size();
        line_.erase(at, count);
        Redraw(at, oldLength);
    }

    void WordLeft() {
        while (pos_ > 0 && !IsWordCharacter(line_[pos_ - 1])) --pos_;
        while (pos_ > 0 && IsWordCharacter(line_[pos_ - 1])) --pos_;
    }

    void WordRight() {
        while (pos_ < line_.size() && IsWordCharacter(line_[pos_])) ++pos_;
        while (pos_ < line_.size() && !IsWordCharacter(line_[pos_])) ++pos_;
    }

    std::string line_;
    std::size_t pos_ = 0;
    bool insert_;
    int startRow_ = 1;
    int startColumn_ = 1;
};

}  // namespace

LineAction ActionOf(const KeyEvent& event) {
    if (event.noText) return LineAction::Break;  // Ctrl-Break
    const std::uint8_t c = event.character;
    if (c == 0) return ActionOfExtended(event.scan);
    switch (c) {
        case Ctrl('C'): return LineAction::Break;
        case kEnter: return LineAction::Enter;
        case kBackspace: return LineAction::Backspace;
        case kTab: return LineAction::Tab;
        case kEsc:
        case Ctrl('U'):
            return LineAction::EraseLine;
        case Ctrl('E'): return LineAction::EraseToEnd;
        case Ctrl(']'): return LineAction::Left;
        case Ctrl('\\'): return LineAction::Right;
        case Ctrl('K'): return LineAction::Home;
        case Ctrl('N'): return LineAction::End;
        case Ctrl('B'): return LineAction::WordLeft;
        case Ctrl('F'): return LineAction::WordRight;
        case Ctrl('R'): return LineAction::ToggleInsert;
        case Ctrl('G'):
        case Ctrl('L'):
            return LineAction::Beep;
        // Ctrl-A, D, O, P, Q, S, V, W, X, Y and Z are stored with their glyphs.
        case Ctrl('A'): case Ctrl('D'): case Ctrl('O'): case Ctrl('P'): case Ctrl('Q'): case Ctrl('S'):
        case Ctrl('V'): case Ctrl('W'): case Ctrl('X'): case Ctrl('Y'): case Ctrl('Z'):
            return LineAction::Store;
        default:
            break;
    }
    // Line feed (Ctrl-Enter), Ctrl-T, the other control characters and
    // Ctrl-Backspace are ignored.
    if (c >= kFirstPrintable && c != kCtrlBackspace) return LineAction::Store;
    return LineAction::Ignore;
}

std::string EditLine(bool& insertMode) {
    LineEditor lineEditor(insertMode);
    std::string line = lineEditor.Run();
    insertMode = lineEditor.InsertMode();
    return line;
}

}  // namespace tilepad
