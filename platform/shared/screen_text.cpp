/*
 * Turns picture cells back into characters by comparing pixels with the glyph tables. ScreenText
 * visits each cell, CellCharacter packs its pixels into glyph rows and looks them up in
 * GlyphIndex, and the code found goes out as UTF-8 through Cp437ToUtf8 and AppendUtf8.
 * CharacterOfGlyphRows uses the same index for rows the caller already has. The index is built
 * once per glyph height, on first use, and kept.
 */
#include "platform/shared/screen_text.h"

#include <array>
#include <cstring>
#include <map>

#include "console/cp437.h"
#include "console/glyphs.h"
#include "console/screen.h"

namespace tilepad {

namespace {

// Glyph rows -> the lowest code that has them (blanks excluded).
const std::map<std::array<std::uint8_t, 16>, int>& GlyphIndex(int height) {
    static std::map<std::array<std::uint8_t, 16>, int> index[2];
    auto& map = index[height == 16 ? 1 : 0];
    // Codes run downwards so that, when several share a glyph, the lowest is stored last and
    // stays. An 8-row glyph leaves the last 8 bytes zero; lookups must zero-fill their key in the
    // same way to match.
    if (map.empty()) {
        for (int code = 255; code >= 1; --code) {
            std::array<std::uint8_t, 16> rows{};
            std::memcpy(rows.data(), Glyph(height, static_cast<std::uint8_t>(code)), height);
            map[rows] = code;
        }
    }
    return map;
}


}  // namespace

// Codes of 0x110000 and above append nothing. U+2588 takes the three-byte branch and gives E2 96
// 88.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Cp437ToUtf8(unsigned char code) {
    std::string out;
    // A zero table entry comes out as a blank, so that no NUL gets into the text.
    const char32_t cp = kCp437Unicode[code];
    AppendUtf8(out, cp == 0 ? char32_t{0x20} : cp);
    return out;
}

// The height must not exceed 16, the size of the key, and glyphRows must hold that many bytes.
int CharacterOfGlyphRows(const std::uint8_t* glyphRows, int height) {
    std::array<std::uint8_t, 16> rows{};
    std::memcpy(rows.data(), glyphRows, static_cast<std::size_t>(height));
    const auto& index = GlyphIndex(height);
    auto found = index.find(rows);
    return found == index.end() ? -1 : found->second;
}

int CellCharacter(const Console& screen, int row, int column) {
    const int h = screen.cellHeight;
    // Cells are 1-based and 8 pixels wide: with 16-row cells, row 3, column 5 starts at pixel (32,
    // 32).
    const int x0 = (column - 1) * 8;
    const int y0 = (row - 1) * h;
    std::array<std::uint8_t, 16> rows{};
    int ink = 0;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < 8; ++c) {
            const int p = screen.Pixel(x0 + c, y0 + r);
            if (p == 0) continue;
            if (ink != 0 && p != ink) return -1;  // two colours: no glyph
            ink = p;
            rows[r] |= static_cast<std::uint8_t>(0x80 >> c);
        }
    }
    // Decided before the lookup, so an empty cell is code 32 whichever other codes have an empty
    // glyph.
    if (ink == 0) return ' ';
    const auto& index = GlyphIndex(h);
    auto found = index.find(rows);
    return found == index.end() ? -1 : found->second;
}

std::vector<std::string> ScreenText(const Console& screen) {
    std::vector<std::string> lines;
    // Without a picture there are no lines at all, rather than blank ones.
    if (screen.width == 0) return lines;
    for (int row = 1; row <= screen.rows; ++row) {
        std::string line;
        for (int column = 1; column <= screen.columns; ++column) {
            const int code = CellCharacter(screen, row, column);
            if (code < 0) {
                AppendUtf8(line, 0xFFFD);
            } else {
                line += Cp437ToUtf8(static_cast<unsigned char>(code));
            }
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace tilepad
