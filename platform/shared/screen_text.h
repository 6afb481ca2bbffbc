// Reads the picture back as text: each text cell shows the code page 437
// character whose glyph, in one colour on colour 0, matches the cell's
// pixels exactly; an all-black cell is a blank, no match is U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tilepad {

struct Console;

// One UTF-8 line per text row of the current mode.
std::vector<std::string> ScreenText(const Console& screen);

// The code of the cell at (row, column), 1-based: -1 when no glyph matches.
int CellCharacter(const Console& screen, int row, int column);

// The lowest code whose glyph of the given height (8 or 16) has exactly
// these rows of pixels, the leftmost in the top bit: -1 when none has.
int CharacterOfGlyphRows(const std::uint8_t* rows, int height);

// A Unicode character's UTF-8 bytes, appended.
void AppendUtf8(std::string& out, char32_t cp);

// Code page 437 code to UTF-8.
std::string Cp437ToUtf8(unsigned char code);

}  // namespace tilepad
