#include "platform/terminal/terminal_picture.h"

#include <cstring>

#include "console/cp437.h"
#include "console/glyphs.h"
#include "console/screen.h"
#include "platform/shared/screen_text.h"

namespace tilepad {

namespace {

// Quadrant blocks by the quadrants they fill: top left 1, top right 2,
// bottom left 4, bottom right 8.
constexpr char32_t kQuadrants[16] = {
    U' ',      U'\u2598', U'\u259D', U'\u2580', U'\u2596', U'\u258C', U'\u259E', U'\u259B',
    U'\u2597', U'\u259A', U'\u2590', U'\u259C', U'\u2584', U'\u2599', U'\u259F', U'\u2588',
};
// The patterns code page 437 has blocks for: empty, upper, left, right,
// lower half, full.
constexpr int kHalves[] = {0, 3, 5, 10, 12, 15};

bool IsBright(int colour) { return colour >= 8; }

// Code page 437's own blocks are drawn from the picture's pixels, not read
// as characters: a filled box is a box.
bool IsBlockCode(int code) { return code == 219 || code == 220 || code == 221 || code == 222 || code == 223; }

// The lowest code whose glyph has these pixels wherever the cell is not
// hidden by another colour; -1 when none has.
int GlyphUnder(const std::uint8_t* rows, const std::uint8_t* hidden, int h) {
    for (int code = 1; code < 256; ++code) {
        const std::uint8_t* glyph = Glyph(h, static_cast<std::uint8_t>(code));
        bool match = true;
        for (int r = 0; r < h && match; ++r) match = (glyph[r] & ~hidden[r]) == rows[r];
        if (match) return code;
    }
    return -1;
}

}  // namespace

int AnsiColourIndex(int colour) {
    return ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2) | (colour & 8);
}

// See docs/deliberate.md, V3.
CellLook LookOfCell(const Console& screen, int row, int column, const TerminalStyle& style) {
    const int h = screen.cellHeight;
    const int x0 = (column - 1) * 8;
    const int y0 = (row - 1) * h;
    // Pixels of each colour in each quadrant.
    int count[4][16] = {};
    int total[16] = {};
    for (int r = 0; r < h; ++r) {
        const std::uint8_t* p = &screen.picture[static_cast<std::size_t>(y0 + r) * screen.width + x0];
        const int half = (r * 2 >= h) ? 2 : 0;
        for (int c = 0; c < 8; ++c) {
            const int colour = p[c] & 15;
            ++count[half + (c >= 4 ? 1 : 0)][colour];
            ++total[colour];
        }
    }
    int first = 0, second = -1;
    for (int colour = 1; colour < 16; ++colour) {
        if (total[colour] > total[first]) first = colour;
    }
    for (int colour = 0; colour < 16; ++colour) {
        if (colour != first && total[colour] > 0 && (second < 0 || total[colour] > total[second])) second = colour;
    }
    if (second < 0) {
        if (first == 0) return CellLook{U' ', 0, 0};
        return CellLook{U'\u2588', static_cast<std::uint8_t>(first), 0};
    }
    // A character, in one colour on black; the edge of a neighbouring box
    // (its ninth pixel column or seventeenth row) may lie over the cell
    // and is left out.
    const int sliver = h + 8;
    for (int ink = 1; ink < 16; ++ink) {
        if (total[ink] == 0) continue;
        const int others = h * 8 - total[0] - total[ink];
        if (others > sliver || others >= total[ink]) continue;
        std::uint8_t rows[16] = {}, hidden[16] = {};
        for (int r = 0; r < h; ++r) {
            const std::uint8_t* p = &screen.picture[static_cast<std::size_t>(y0 + r) * screen.width + x0];
            for (int c = 0; c < 8; ++c) {
                const int colour = p[c] & 15;
                if (colour == ink) rows[r] |= static_cast<std::uint8_t>(0x80 >> c);
                else if (colour != 0) hidden[r] |= static_cast<std::uint8_t>(0x80 >> c);
            }
        }
        int code = CharacterOfGlyphRows(rows, h);
        if (code < 0 && others > 0) code = GlyphUnder(rows, hidden, h);
        if (code > 0 && code != ' ' && !IsBlockCode(code)) {
            return CellLook{kCp437Unicode[code], static_cast<std::uint8_t>(ink), 0};
        }
    }
    // The line editor's cursor over a character: the glyph combined with a
    // full block (overwrite) or the lower half block (insert) by exclusive
    // or. Shown as the character in reverse or underlined.
    if (first == 0 || second == 0) {
        const int ink = first == 0 ? second : first;
        std::uint8_t rows[16] = {};
        for (int r = 0; r < h; ++r) {
            const std::uint8_t* p = &screen.picture[static_cast<std::size_t>(y0 + r) * screen.width + x0];
            for (int c = 0; c < 8; ++c) {
                if ((p[c] & 15) == ink) rows[r] |= static_cast<std::uint8_t>(0x80 >> c);
            }
        }
        for (const std::uint8_t cursor : {std::uint8_t{219}, std::uint8_t{220}}) {
            const std::uint8_t* block = Glyph(h, cursor);
            std::uint8_t under[16] = {};
            for (int r = 0; r < h; ++r) under[r] = static_cast<std::uint8_t>(rows[r] ^ block[r]);
            const int code = CharacterOfGlyphRows(under, h);
            if (code <= 0 || code == ' ' || IsBlockCode(code)) continue;
            if (cursor == 219) return CellLook{kCp437Unicode[code], 0, static_cast<std::uint8_t>(ink)};
            return CellLook{kCp437Unicode[code], static_cast<std::uint8_t>(ink), 0, true};
        }
    }
    // The block of two colours that leaves the fewest pixels wrong.
    int best = 0, bestError = -1;
    auto errorOf = [&](int pattern) {
        int error = 0;
        for (int q = 0; q < 4; ++q) {
            const int pixels = h * 2;  // 4 wide, h / 2 high
            error += pixels - count[q][(pattern >> q) & 1 ? first : second];
        }
        return error;
    };
    if (style.quadrants) {
        for (int pattern = 0; pattern < 16; ++pattern) {
            const int e = errorOf(pattern);
            if (bestError < 0 || e < bestError) { best = pattern; bestError = e; }
        }
    } else {
        for (int pattern : kHalves) {
            const int e = errorOf(pattern);
            if (bestError < 0 || e < bestError) { best = pattern; bestError = e; }
        }
    }
    int fg = first, bg = second;
    // Black is the background where it is one of the two; a bright colour
    // where the terminal has no bright backgrounds.
    if (fg == 0 || (!style.brightBackground && IsBright(bg) && !IsBright(fg))) {
        std::swap(fg, bg);
        best = 15 - best;
    }
    if (!style.brightBackground && IsBright(bg)) bg &= 7;
    if (best == 0) return bg == 0 ? CellLook{U' ', 0, 0} : CellLook{U'\u2588', static_cast<std::uint8_t>(bg), 0};
    if (best == 15) return CellLook{U'\u2588', static_cast<std::uint8_t>(fg), 0};
    return CellLook{kQuadrants[best], static_cast<std::uint8_t>(fg), static_cast<std::uint8_t>(bg)};
}

void TerminalPicture::Forget() {
    mode_ = -1;
    haveColours_ = false;
}

void TerminalPicture::AppendColours(std::string& out, const CellLook& look) {
    const bool blank = look.character == U' ' && !look.underline;
    if (haveColours_ && look.background == colours_.background && look.underline == colours_.underline &&
        (blank || look.foreground == colours_.foreground)) {
        return;
    }
    out += "\x1b[";
    out += look.underline ? "4;" : "24;";
    if (style_.trueColour) {
        const Rgb f = kDefaultPalette[look.foreground & 15];
        const Rgb b = kDefaultPalette[look.background & 15];
        out += "38;2;" + std::to_string(f.r) + ";" + std::to_string(f.g) + ";" + std::to_string(f.b) + ";48;2;" +
               std::to_string(b.r) + ";" + std::to_string(b.g) + ";" + std::to_string(b.b);
    } else {
        const int f = AnsiColourIndex(look.foreground);
        const int b = AnsiColourIndex(look.background);
        if (!style_.brightBackground) {
            // Bold for the bright foregrounds (the Linux console's way).
            out += (f & 8) ? "1;" : "22;";
            out += std::to_string(30 + (f & 7));
        } else {
            out += std::to_string((f & 8) ? 90 + (f & 7) : 30 + f);
        }
        out += ";" + std::to_string((b & 8) ? 100 + (b & 7) : 40 + (b & 7));
    }
    out += 'm';
    colours_ = look;
    haveColours_ = true;
}

std::string TerminalPicture::Update(const Console& screen, int top, int left) {
    std::string out;
    if (screen.width == 0) return out;
    const int columns = screen.columns, rows = screen.rows, h = screen.cellHeight;
    const bool full = mode_ != screen.screenMode || top != top_ || left != left_;
    if (full) {
        mode_ = screen.screenMode;
        top_ = top;
        left_ = left;
        pixels_.assign(static_cast<std::size_t>(screen.width) * screen.height, 0xFF);
        looks_.assign(static_cast<std::size_t>(columns) * rows, CellLook{U'\0', 255, 255});
    }
    int cursorRow = -1, cursorColumn = -1;
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            const int x0 = (column - 1) * 8, y0 = (row - 1) * h;
            bool same = true;
            for (int r = 0; r < h; ++r) {
                const std::size_t at = static_cast<std::size_t>(y0 + r) * screen.width + x0;
                if (std::memcmp(&pixels_[at], &screen.picture[at], 8) != 0) {
                    std::memcpy(&pixels_[at], &screen.picture[at], 8);
                    same = false;
                }
            }
            if (same) continue;
            const CellLook look = LookOfCell(screen, row, column, style_);
            CellLook& shown = looks_[static_cast<std::size_t>(row - 1) * columns + (column - 1)];
            if (look == shown) continue;
            shown = look;
            const int termRow = top + row - 1, termColumn = left + column - 1;
            if (termRow != cursorRow || termColumn != cursorColumn) {
                out += "\x1b[" + std::to_string(termRow) + ";" + std::to_string(termColumn) + "H";
            }
            AppendColours(out, look);
            AppendUtf8(out, look.character);
            cursorRow = termRow;
            cursorColumn = termColumn + 1;
        }
    }
    return out;
}

}  // namespace tilepad
