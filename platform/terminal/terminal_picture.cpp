#include "platform/terminal/terminal_picture.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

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

// A number appended without a string of its own (nothing to allocate while
// the output has room).
void AppendNumber(std::string& out, int value) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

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

namespace {

// The most frequent colour (first) and the next one that occurs (second);
// a cell of one colour alone is that colour's plain look.
std::optional<CellLook> PlainOrTwoColours(const int (&total)[16], int& first, int& second) {
    first = 0;
    second = -1;
    for (int colour = 1; colour < 16; ++colour) {
        if (total[colour] > total[first]) first = colour;
    }
    for (int colour = 0; colour < 16; ++colour) {
        if (colour != first && total[colour] > 0 && (second < 0 || total[colour] > total[second])) second = colour;
    }
    if (second >= 0) return std::nullopt;
    if (first == 0) return CellLook{U' ', 0, 0};
    return CellLook{U'\u2588', static_cast<std::uint8_t>(first), 0};
}

// The block of two colours that leaves the fewest pixels wrong, from the
// pixels of each colour in each quadrant (top left, top right, bottom left,
// bottom right) and in all.
CellLook BlockOfCounts(const int (&count)[4][16], const int (&total)[16], const int (&quadrantPixels)[4],
                       const TerminalStyle& style) {
    int first = 0, second = -1;
    if (const std::optional<CellLook> plain = PlainOrTwoColours(total, first, second)) return *plain;
    int best = 0, bestError = -1, bestBlack = -1;
    auto errorOf = [&](int pattern) {
        int error = 0;
        for (int q = 0; q < 4; ++q) error += quadrantPixels[q] - count[q][(pattern >> q) & 1 ? first : second];
        return error;
    };
    // Of two equally good, the one with more black: a quadrant half filled
    // (a box's shared edge, the marker's last rows) stays black.
    auto blackOf = [&](int pattern) {
        int black = 0;
        for (int q = 0; q < 4; ++q) black += (((pattern >> q) & 1) ? first : second) == 0;
        return black;
    };
    auto consider = [&](int pattern) {
        const int e = errorOf(pattern), black = blackOf(pattern);
        if (bestError < 0 || e < bestError || (e == bestError && black > bestBlack)) {
            best = pattern;
            bestError = e;
            bestBlack = black;
        }
    };
    if (style.quadrants) {
        for (int pattern = 0; pattern < 16; ++pattern) consider(pattern);
    } else {
        for (int pattern : kHalves) consider(pattern);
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

}  // namespace

CellLook LookOfBlock(const Console& screen, int x0, int y0, int width, int height, const TerminalStyle& style) {
    int count[4][16] = {};
    int total[16] = {};
    int pixels[4] = {};
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* p = &screen.picture[static_cast<std::size_t>(y0 + r) * screen.width + x0];
        const int half = (r * 2 >= height) ? 2 : 0;
        for (int c = 0; c < width; ++c) {
            const int colour = p[c] & 15;
            const int q = half + (c * 2 >= width ? 1 : 0);
            ++count[q][colour];
            ++pixels[q];
            ++total[colour];
        }
    }
    return BlockOfCounts(count, total, pixels, style);
}

namespace {

// A block whose left and right quadrants are pixel columns of different
// widths (and, at 1.5 terminal cells a text cell, of different text cells);
// a side left out counts as black.
CellLook LookOfSides(const Console& screen, int leftX, int leftWidth, int rightX, int rightWidth, int y0, int height,
                     bool leftOut, bool rightOut, const TerminalStyle& style) {
    int count[4][16] = {};
    int total[16] = {};
    int pixels[4] = {};
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* p = &screen.picture[static_cast<std::size_t>(y0 + r) * screen.width];
        const int half = (r * 2 >= height) ? 2 : 0;
        for (int side = 0; side < 2; ++side) {
            const int x = side == 0 ? leftX : rightX, width = side == 0 ? leftWidth : rightWidth;
            const bool out = side == 0 ? leftOut : rightOut;
            for (int c = 0; c < width; ++c) {
                const int colour = out ? 0 : p[x + c] & 15;
                ++count[half + side][colour];
                ++pixels[half + side];
                ++total[colour];
            }
        }
    }
    return BlockOfCounts(count, total, pixels, style);
}

// At 1.5 terminal cells a text cell, a text cell's three quadrant columns
// are 3, 3 and 2 pixels wide (the box's ninth column a third of the first
// part of the cell after it, so it stays black). Terminal cell 1, 2 or 3 of
// a pair of text cells: its two sides' left pixel and width, from the
// pair's left.
struct Sides {
    int leftX, leftWidth, rightX, rightWidth;
};
constexpr Sides kPairSides[3] = {{0, 3, 3, 3}, {6, 2, 8, 3}, {11, 3, 14, 2}};

// The terminal column (1-based) of a text column's left edge, and of the
// last terminal cell wholly its own, at 1.5 a text cell.
int ThreeHalvesLeft(int column) { return (column - 1) * 3 / 2 + 1; }
int ThreeHalvesRight(int column) { return column * 3 / 2; }

}  // namespace

bool IsTextLook(const CellLook& look) {
    return look.character != U' ' && !(look.character >= U'\u2580' && look.character <= U'\u259F');
}

// See docs/deliberate.md, V3.
CellLook LookOfCell(const Console& screen, int row, int column, const TerminalStyle& style) {
    const int h = screen.cellHeight;
    const int x0 = (column - 1) * 8;
    const int y0 = (row - 1) * h;
    int total[16] = {};
    for (int r = 0; r < h; ++r) {
        const std::uint8_t* p = &screen.picture[static_cast<std::size_t>(y0 + r) * screen.width + x0];
        for (int c = 0; c < 8; ++c) ++total[p[c] & 15];
    }
    int first = 0, second = -1;
    if (const std::optional<CellLook> plain = PlainOrTwoColours(total, first, second)) return *plain;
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
    return LookOfBlock(screen, x0, y0, 8, h, style);
}

void SmallestTerminalFor(const Console& screen, int& columns, int& rows) {
    // See docs/deliberate.md, V8.
    if (screen.screenMode == 12) {
        int blank = 0;
        for (int row = 1; row <= screen.rows; ++row) {
            bool empty = true;
            for (std::size_t at = static_cast<std::size_t>(row - 1) * screen.cellHeight * screen.width;
                 empty && at < static_cast<std::size_t>(row) * screen.cellHeight * screen.width; ++at) {
                empty = (screen.picture[at] & 15) == 0;
            }
            if (empty) ++blank;
        }
        columns = screen.columns;
        rows = screen.rows - blank;
        return;
    }
    columns = screen.columns * 2;
    rows = screen.rows - 1;
}

std::string TooSmallMessage(int needColumns, int needRows, int columns, int rows) {
    // See docs/deliberate.md, V8.
    const std::string text = "TILEPAD needs a terminal of " + std::to_string(needColumns) + " x " +
                             std::to_string(needRows) + "; this one is " + std::to_string(columns) + " x " +
                             std::to_string(rows) + ". Make it larger.";
    const std::size_t width = static_cast<std::size_t>(columns < 1 ? 1 : columns);
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        at = end + 1;
        while (word.size() > width) {  // a word longer than the terminal is cut
            if (!line.empty()) lines.push_back(line), line.clear();
            lines.push_back(word.substr(0, width));
            word.erase(0, width);
        }
        if (line.empty()) {
            line = word;
        } else if (line.size() + 1 + word.size() <= width) {
            line += " " + word;
        } else {
            lines.push_back(line);
            line = word;
        }
    }
    if (!line.empty()) lines.push_back(line);
    std::string out = "\x1b[0m\x1b[2J";
    for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) < (rows < 1 ? 1 : rows); ++i) {
        out += "\x1b[" + std::to_string(i + 1) + ";1H" + lines[i];
    }
    return out;
}

// See docs/deliberate.md, V10.
TerminalPicture::TerminalPicture(TerminalStyle style)
    : style_(style),
      pixels_(static_cast<std::size_t>(kMaxWidth) * kMaxHeight, 0xFF),
      cells_(80 * 30),
      parts_(static_cast<std::size_t>(80) * 30 * kMaxParts),
      merged_(80),
      frame_(120 * 50),
      shown_(120 * 50) {}

void TerminalPicture::Forget() {
    haveShown_ = false;
    haveColours_ = false;
}

void TerminalPicture::RefreshThreeHalves(const Console& screen, int row, int column) {
    const int h = screen.cellHeight, y0 = (row - 1) * h;
    const int pair = (column - 1) / 2, pairX = pair * 16;
    const int merge = screen.rows - 1;  // rows 24 and 25 share the last terminal row in 24 rows
    for (int k = 0; k < 3; ++k) {
        const Sides& s = kPairSides[k];
        const int at = pair * 3 + 1 + k;
        for (int without = 0; without < (k == 1 ? 3 : 1); ++without) {
            HalvesAt(row, at, without) = LookOfSides(screen, pairX + s.leftX, s.leftWidth, pairX + s.rightX, s.rightWidth,
                                                     y0, h, without == 1, without == 2, style_);
        }
        if (row >= merge) {
            merged_[static_cast<std::size_t>(at - 1)] = LookOfSides(screen, pairX + s.leftX, s.leftWidth, pairX + s.rightX,
                                                                    s.rightWidth, (merge - 1) * h, 2 * h, false, false, style_);
        }
    }
}

void TerminalPicture::Refresh(const Console& screen, int across, int down, bool threeHalves) {
    const int columns = screen.columns, rows = screen.rows, h = screen.cellHeight;
    if (mode_ != screen.screenMode || across != across_ || down != down_ || threeHalves != threeHalves_) {
        // The buffers were allocated at their largest: nothing here can fail
        // half way.
        std::fill(pixels_.begin(), pixels_.end(), 0xFF);
        mode_ = screen.screenMode;
        across_ = across;
        down_ = down;
        threeHalves_ = threeHalves;
    }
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
            TextCell& cell = CellAt(row, column);
            cell.look = LookOfCell(screen, row, column, style_);
            cell.text = IsTextLook(cell.look);
            if (threeHalves) {
                RefreshThreeHalves(screen, row, column);
                continue;
            }
            if (across * down <= 1) continue;
            // The parts split the cell's pixels as evenly as whole pixels go
            // (3 across: 3, 2 and 3, so that a box's ninth column is a third
            // of a part and stays black).
            for (int j = 0; j < down; ++j) {
                const int top = y0 + j * h / down, bottom = y0 + (j + 1) * h / down;
                for (int i = 0; i < across; ++i) {
                    const int left = x0 + (i * 16 + across) / (2 * across), right = x0 + ((i + 1) * 16 + across) / (2 * across);
                    PartAt(row, column, j * across + i) =
                        LookOfBlock(screen, left, top, right - left, bottom - top, style_);
                }
            }
            if (across == 2 && down == 1 && row >= rows - 1) {
                // The last two text rows as one terminal row.
                const int y = (rows - 2) * h;
                merged_[static_cast<std::size_t>(column - 1) * 2] = LookOfBlock(screen, x0, y, 4, 2 * h, style_);
                merged_[static_cast<std::size_t>(column - 1) * 2 + 1] = LookOfBlock(screen, x0 + 4, y, 4, 2 * h, style_);
            }
        }
    }
}

bool TerminalPicture::Arrange(const Console& screen, int termColumns, int termRows, PictureLayout& layout) {
    layout = PictureLayout{};
    if (screen.width == 0) return false;
    const int columns = screen.columns, rows = screen.rows;
    // See docs/deliberate.md, V8.
    if (screen.screenMode == 7) {
        // The larger that fits: a text cell of 8 x 8 pixels is 1 : 1.2 on the
        // screen, 3 x 2 characters of 1 : 2 within 11 %, 2 x 1 within 17 %.
        // Cells known to be 1 : 2 or wider (8 x 16, 7 x 14, 10 x 20) take
        // 1.5 x 1: 1 : 2.67, 11 % off, where 2 x 1 would be 17 %; the common
        // 9 x 19 keep 2 x 1 (12 %; 1.5 x 1 would be 17 %).
        const bool wide = cellWidth_ > 0 && cellHeight_ > 0 && cellHeight_ * 100 < cellWidth_ * 206;
        struct Scale {
            int across, down;
            bool threeHalves;
        };
        for (const Scale scale : {Scale{3, 2, false}, Scale{3, 1, true}, Scale{2, 1, false}}) {
            if (scale.threeHalves && !wide) continue;
            const int width = scale.threeHalves ? columns * 3 / 2 : columns * scale.across;
            const bool merge = scale.down == 1 && termRows == (rows - 1) * scale.down;
            if (termColumns < width || (termRows < rows * scale.down && !merge)) continue;
            Refresh(screen, scale.across, scale.down, scale.threeHalves);
            layout.kind = PictureLayout::Kind::Scaled;
            layout.across = scale.across;
            layout.down = scale.down;
            layout.threeHalves = scale.threeHalves;
            layout.columns = width;
            layout.mergeLast = merge;
            layout.rows = merge ? rows - 1 : rows * scale.down;
            return true;
        }
    }
    Refresh(screen, 1, 1);
    if (termColumns < columns) return false;
    // Mode 7 keeps every row: its cells may fill any of them at any time.
    if (screen.screenMode != 12 && termRows < rows) return false;
    layout.kind = PictureLayout::Kind::Single;
    layout.columns = columns;
    // Blank rows left out from the bottom up, as many as the terminal lacks.
    int leaveOut = rows - termRows;
    bool out[31] = {};
    for (int row = rows; row >= 1 && leaveOut > 0; --row) {
        bool blank = true;
        for (int column = 1; column <= columns && blank; ++column) blank = CellAt(row, column).look == CellLook{U' ', 0, 0};
        if (blank) {
            out[row] = true;
            --leaveOut;
        }
    }
    if (leaveOut > 0) return false;
    int at = 0;
    for (int row = 1; row <= rows; ++row) layout.rowOf[row] = out[row] ? 0 : static_cast<std::uint8_t>(++at);
    layout.rows = at;
    return true;
}

void TerminalPicture::ComposeScaled(const Console& screen, const PictureLayout& layout) {
    const int columns = screen.columns, rows = screen.rows, across = layout.across, down = layout.down;
    const CellLook blank{U' ', 0, 0};
    // The graphics: each text cell `across` terminal cells wide and `down`
    // high; a cell of text is blank here (its characters are written below).
    const int textRows = layout.mergeLast ? rows - 1 : rows;
    for (int row = 1; row <= textRows && layout.threeHalves; ++row) {
        const bool merged = layout.mergeLast && row == textRows;
        for (int column = 1; column <= layout.columns; ++column) {
            // The text cells under this terminal cell: one, or two for the
            // middle cell of a pair.
            const int k = (column - 1) % 3, pair = (column - 1) / 3;
            const bool leftText = CellAt(row, pair * 2 + 1 + (k == 2 ? 1 : 0)).text;
            const bool rightText = CellAt(row, pair * 2 + 1 + (k == 0 ? 0 : 1)).text;
            CellLook look = merged ? merged_[static_cast<std::size_t>(column - 1)] : HalvesAt(row, column, 0);
            if (leftText && rightText) look = blank;
            else if (!merged && k == 1 && leftText) look = HalvesAt(row, column, 1);
            else if (!merged && k == 1 && rightText) look = HalvesAt(row, column, 2);
            else if (leftText || rightText) look = blank;
            FrameAt(row, column) = look;
        }
    }
    for (int row = 1; row <= textRows && !layout.threeHalves; ++row) {
        const bool merged = layout.mergeLast && row == textRows;
        for (int column = 1; column <= columns; ++column) {
            const bool text = CellAt(row, column).text;
            for (int j = 0; j < down; ++j) {
                for (int i = 0; i < across; ++i) {
                    CellLook look = merged ? merged_[static_cast<std::size_t>(column - 1) * 2 + i]
                                           : PartAt(row, column, j * across + i);
                    if (text) look = blank;
                    FrameAt((row - 1) * down + 1 + j, (column - 1) * across + 1 + i) = look;
                }
            }
        }
    }
    // The text: in each row the cells from its first character to its last
    // (and the line editor's cursor after them), one terminal cell each, on
    // the first terminal row of the text row. Rows whose text overlaps the
    // row above's form a block, written from where the block's left edge
    // falls, so that its lines stay aligned.
    int first[32] = {}, last[32] = {};
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            if (!CellAt(row, column).text) continue;
            if (first[row] == 0) first[row] = column;
            last[row] = column;
        }
        if (first[row] == 0) continue;
        // The line editor's cursor: a block in the text's colour after it.
        const int ink = CellAt(row, last[row]).look.foreground;
        int next = last[row] + 1;
        while (next <= columns && CellAt(row, next).look == blank) ++next;
        if (next <= columns) {
            const CellLook& look = CellAt(row, next).look;
            if (look.foreground == ink || look.background == ink) last[row] = next;
        }
    }
    for (int row = 1; row <= rows;) {
        if (first[row] == 0) {
            ++row;
            continue;
        }
        int end = row + 1, anchor = first[row];
        while (end <= rows && first[end] != 0 && first[end] <= last[end - 1] && last[end] >= first[end - 1]) {
            anchor = std::min(anchor, first[end]);
            ++end;
        }
        // The column of text column 0.
        const int start = (layout.threeHalves ? ThreeHalvesLeft(anchor) : (anchor - 1) * across + 1) - anchor;
        for (int r = row; r < end; ++r) {
            if (r > textRows) continue;  // (the shared last row holds row 24's text)
            const int terminalRow = (r - 1) * down + 1;
            // Where the text's cells stood drawn wide, they are blank.
            for (int j = 0; j < down; ++j) {
                const int right = layout.threeHalves ? ThreeHalvesRight(last[r]) : last[r] * across;
                for (int c = start + first[r]; c <= right; ++c) FrameAt(terminalRow + j, c) = blank;
            }
            for (int c = first[r]; c <= last[r]; ++c) FrameAt(terminalRow, start + c) = CellAt(r, c).look;
        }
        row = end;
    }
}

void TerminalPicture::Compose(const Console& screen, const PictureLayout& layout) {
    frameColumns_ = layout.columns;
    if (layout.kind == PictureLayout::Kind::Scaled) {
        ComposeScaled(screen, layout);
        return;
    }
    for (int row = 1; row <= screen.rows; ++row) {
        const int to = layout.rowOf[row];
        if (to == 0) continue;
        for (int column = 1; column <= screen.columns; ++column) FrameAt(to, column) = CellAt(row, column).look;
    }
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
        for (const int v : {38, 2, int(f.r), int(f.g), int(f.b), 48, 2, int(b.r), int(b.g), int(b.b)}) {
            AppendNumber(out, v);
            out += ';';
        }
        out.pop_back();
    } else {
        const int f = AnsiColourIndex(look.foreground);
        const int b = AnsiColourIndex(look.background);
        if (!style_.brightBackground) {
            // Bold for the bright foregrounds (the Linux console's way).
            out += (f & 8) ? "1;" : "22;";
            AppendNumber(out, 30 + (f & 7));
        } else {
            AppendNumber(out, (f & 8) ? 90 + (f & 7) : 30 + f);
        }
        out += ';';
        AppendNumber(out, (b & 8) ? 100 + (b & 7) : 40 + (b & 7));
    }
    out += 'm';
    colours_ = look;
    haveColours_ = true;
}

std::string TerminalPicture::Update(const Console& screen, int top, int left) {
    PictureLayout layout;
    if (screen.width == 0) return {};
    Refresh(screen, 1, 1);
    layout.columns = screen.columns;
    layout.rows = screen.rows;
    for (int row = 1; row <= screen.rows; ++row) layout.rowOf[row] = static_cast<std::uint8_t>(row);
    return Update(screen, layout, top, left);
}

std::string TerminalPicture::Update(const Console& screen, const PictureLayout& layout, int top, int left) {
    std::string out;
    Update(out, screen, layout, top, left);
    return out;
}

void TerminalPicture::Update(std::string& out, const Console& screen, const PictureLayout& layout, int top, int left) {
    if (screen.width == 0 || layout.columns == 0) return;
    Refresh(screen, layout.kind == PictureLayout::Kind::Scaled ? layout.across : 1,
            layout.kind == PictureLayout::Kind::Scaled ? layout.down : 1, layout.threeHalves);
    Compose(screen, layout);
    const bool full = !haveShown_ || !(layout == shownLayout_) || top != top_ || left != left_;
    if (full) {
        std::fill(shown_.begin(), shown_.end(), CellLook{U'\0', 255, 255});
        haveShown_ = true;
        shownLayout_ = layout;
        top_ = top;
        left_ = left;
    }
    int cursorRow = -1, cursorColumn = -1;
    for (int row = 1; row <= layout.rows; ++row) {
        for (int column = 1; column <= layout.columns; ++column) {
            const std::size_t at = static_cast<std::size_t>(row - 1) * layout.columns + (column - 1);
            const CellLook& look = frame_[at];
            if (look == shown_[at]) continue;
            shown_[at] = look;
            const int termRow = top + row - 1, termColumn = left + column - 1;
            if (termRow != cursorRow || termColumn != cursorColumn) {
                out += "\x1b[";
                AppendNumber(out, termRow);
                out += ';';
                AppendNumber(out, termColumn);
                out += 'H';
            }
            AppendColours(out, look);
            AppendUtf8(out, look.character);
            cursorRow = termRow;
            cursorColumn = termColumn + 1;
        }
    }
}

}  // namespace tilepad
