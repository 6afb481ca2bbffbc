// The screen services: modes, boxes, text writing, the fit rule, scrolling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "console/glyphs.h"
#include "console/screen.h"
#include "platform/headless/headless_host.h"
#include "support/error_of.h"
#include "support/run_script.h"

namespace tilepad {
namespace {

// Checks the screen services by drawing or printing through free functions and then reading the
// result back from the shared console state: its picture, its cursor fields and the text recovered
// by Row. Because that state is global, the fixture resets the console before each test and then
// enters mode 7, so tests start from the same 40 by 25 text screen. Failures are checked through
// ErrorOf, which yields 0 when the call succeeds and the error number otherwise. The glyph test at
// the end needs no console and runs without the fixture.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset must come first: switching to the mode already in force does nothing, so a
        // test that followed another mode 7 test would inherit its picture and cursor.
        ResetConsole(&host);
        SetScreenMode(7);
    }
    // Stops at width * height, so any picture entries beyond the current mode's pixels are not
    // counted.
    int Count(int colour) const {
        return static_cast<int>(std::count(console.picture.begin(),
                                           console.picture.begin() + console.width * console.height, colour));
    }
    // Rows are numbered from 1 as in SetTextPosition, hence the shift to a zero-based index.
    std::string Row(int r) const { return testing::AsciiRow(testing::CurrentText().at(r - 1)); }
    HeadlessHost host{Script{}};
};

using testing::ErrorOf;

TEST_F(ConsoleTest, ModeSwitchClearsAndResetsOnlyOnARealChange) {
    FillBox(0, 0, 10, 10, 4);
    SetTextColour(3);
    SetTextPosition(5, 5);
    SetScreenMode(7);  // the current mode: nothing happens at all
    // Width and height are offsets to the far corner, so 0 to 10 covers 11 pixels each way: 11 *
    // 11 = 121.
    EXPECT_EQ(Count(4), 121);
    EXPECT_EQ(console.textColour, 3);
    EXPECT_EQ(console.cursorRow, 5);
    SetScreenMode(12);
    EXPECT_EQ(console.width, 640);
    EXPECT_EQ(console.height, 480);
    EXPECT_EQ(console.columns, 80);
    EXPECT_EQ(console.rows, 30);
    EXPECT_EQ(Count(0), 640 * 480);
    EXPECT_EQ(console.textColour, 15);
    EXPECT_EQ(console.cursorRow, 1);
    EXPECT_EQ(console.cursorColumn, 1);
    // A real mode change also puts the last point at the centre: 640 / 2 and 480 / 2.
    EXPECT_EQ(console.lastPointX, 320);
    EXPECT_EQ(console.lastPointY, 240);
    EXPECT_EQ(ErrorOf([] { SetScreenMode(9); }), 5);
}

TEST_F(ConsoleTest, FillBoxIsInclusiveClampedAndEitherWayRound) {
    FillBox(8, 16, 5, 5, 10);
    EXPECT_EQ(Count(10), 36);
    FillBox(8, 192, 8, 16, 7);  // row 12: only 8 pixel rows are on the screen
    EXPECT_EQ(Count(7), 9 * 8);
    // The last point keeps the unclamped corner, 8 + 8 and 192 + 16, although row 208 lies below
    // the 200-row picture.
    EXPECT_EQ(console.lastPointX, 16);
    EXPECT_EQ(console.lastPointY, 208);
    FillBox(300, 100, -10, -5, 200);  // corners reversed; colours above 15 paint 15
    // Spans x 290 to 300 and y 95 to 100, both ends included.
    EXPECT_EQ(Count(15), 11 * 6);
    FillBox(320, 0, 5, 5, 1);  // wholly off the right edge
    EXPECT_EQ(Count(1), 0);
}

TEST_F(ConsoleTest, ArgumentsOutOfRangeRaiseIllegalFunctionCall) {
    EXPECT_EQ(ErrorOf([] { SetTextPosition(25, 1); }), 0);
    EXPECT_EQ(ErrorOf([] { SetTextPosition(26, 1); }), 5);
    EXPECT_EQ(ErrorOf([] { SetTextPosition(0, 1); }), 5);
    // Column 41 is refused here, yet printing into column 40 leaves the cursor there as a pending
    // wrap.
    EXPECT_EQ(ErrorOf([] { SetTextPosition(1, 41); }), 5);
    EXPECT_EQ(ErrorOf([] { SetTextColour(16); }), 5);
    EXPECT_EQ(ErrorOf([] { SetTextColour(-1); }), 5);
    SetScreenMode(12);
    EXPECT_EQ(ErrorOf([] { SetTextPosition(30, 80); }), 0);
    EXPECT_EQ(ErrorOf([] { SetTextPosition(31, 1); }), 5);
}

TEST_F(ConsoleTest, FillBoxInTheStartUpConsoleFails) {
    // Undoes the mode 7 set by SetUp, since drawing is refused only before a graphics mode is
    // chosen.
    ResetConsole(&host);
    EXPECT_EQ(ErrorOf([] { FillBox(0, 0, 1, 1, 1); }), 5);
}

TEST_F(ConsoleTest, CharacterReplacesItsWholeCell) {
    FillBox(0, 0, 20, 20, 4);
    SetTextColour(14);
    PrintText("A", false);
    const std::uint8_t* glyph = Glyph(8, 'A');
    // The top bit of each glyph byte is the leftmost pixel. Clear bits must give 0, not the box's
    // 4, which shows that the background is painted too.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) EXPECT_EQ(console.Pixel(c, r), (glyph[r] & (0x80 >> c)) ? 14 : 0);
    EXPECT_EQ(console.Pixel(8, 0), 4);  // the next cell keeps the box
}

TEST_F(ConsoleTest, FullRowWithLineEndUsesOneRow) {
    // Forty characters leave the cursor at column 41; the line end uses up that pending wrap, so
    // the cursor lands on row 2 and not row 3.
    PrintText(std::string(40, 'x'), true);
    EXPECT_EQ(console.cursorRow, 2);
    EXPECT_EQ(console.cursorColumn, 1);
    EXPECT_EQ(Row(1), std::string(40, 'x'));
    EXPECT_EQ(Row(2), std::string(40, ' '));
}

TEST_F(ConsoleTest, PendingWrapMovesOnlyWithTheNextCharacter) {
    SetTextPosition(3, 40);
    PrintText("a", false);
    EXPECT_EQ(console.cursorRow, 3);
    EXPECT_EQ(console.cursorColumn, 41);
    PrintText("b", false);  // the fit rule makes the line end here
    EXPECT_EQ(Row(4).substr(0, 1), "b");
    EXPECT_EQ(console.cursorColumn, 2);
}

TEST_F(ConsoleTest, PrintNumberAndTheFitRule) {
    SetTextPosition(1, 19);
    PrintNumber(304);
    // A non-negative number gets a leading space and a trailing one, five characters here from
    // column 19, and PrintNumber then ends the line.
    EXPECT_EQ(Row(1).substr(18, 5), " 304 ");
    EXPECT_EQ(console.cursorRow, 2);
    EXPECT_EQ(console.cursorColumn, 1);
    SetTextPosition(5, 30);  // 11 columns free: a 12-character text starts on the next row
    PrintText("presetsLeft:", false);
    EXPECT_EQ(Row(5), std::string(40, ' '));
    EXPECT_EQ(Row(6).substr(0, 12), "presetsLeft:");
    SetTextPosition(8, 1);
    PrintNumber(-1);
    PrintNumber(0);
    // The minus sign takes the place of the leading space.
    EXPECT_EQ(Row(8).substr(0, 3), "-1 ");
    EXPECT_EQ(Row(9).substr(0, 3), " 0 ");
}

TEST_F(ConsoleTest, LineEndOnTheWindowBottomScrollsButNotTheLastRow) {
    SetTextPosition(1, 1);
    PrintText("top", false);
    SetTextPosition(2, 1);
    PrintText("second", false);
    // Printed without a line end, because a line end on row 25 would scroll the window.
    SetTextPosition(25, 1);
    PrintText("last", false);
    SetTextPosition(24, 1);
    PrintText("bottom", true);
    EXPECT_EQ(console.cursorRow, 24);
    // Rows 1 to 24 move up by one: "top" is lost, "second" goes from row 2 to 1, "bottom" from 24
    // to 23, and row 24 comes in blank.
    EXPECT_EQ(Row(1).substr(0, 6), "second");
    EXPECT_EQ(Row(23).substr(0, 6), "bottom");
    EXPECT_EQ(Row(24), std::string(40, ' '));
    EXPECT_EQ(Row(25).substr(0, 4), "last");
    // A line end on the last row scrolls the window too and lands on row 24.
    SetTextPosition(25, 5);
    LineEnd();
    EXPECT_EQ(console.cursorRow, 24);
    EXPECT_EQ(Row(25).substr(0, 4), "last");
}

TEST_F(ConsoleTest, ModeTwelveUsesTallGlyphsAndItsOwnWindow) {
    SetScreenMode(12);
    PrintText("Press enter to return", true);
    EXPECT_EQ(Row(1).substr(0, 21), "Press enter to return");
    // With 30 rows the window ends at row 29, so the line end scrolls "x" up to row 28 and the
    // cursor stays on 29.
    SetTextPosition(29, 1);
    PrintText("x", true);
    EXPECT_EQ(console.cursorRow, 29);
    EXPECT_EQ(Row(28).substr(0, 1), "x");
}

TEST(Glyphs, EveryCodeHasAGlyphAndTheBlocksAreRight) {
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (int code = 1; code < 256; ++code) {
        // These two codes are exempt from the rule that a glyph has at least one lit pixel.
        if (code == 32 || code == 255) continue;
        for (int h : {8, 16}) {
            const std::uint8_t* g = Glyph(h, static_cast<std::uint8_t>(code));
            EXPECT_TRUE(std::any_of(g, g + h, [](std::uint8_t b) { return b != 0; })) << code << " at " << h;
        }
    }
    for (int h : {8, 16}) {
        const std::uint8_t* full = Glyph(h, 219);
        const std::uint8_t* lower = Glyph(h, 220);
        for (int r = 0; r < h; ++r) {
            EXPECT_EQ(full[r], 0xFF);
            // The lower block starts at the half: rows 4 to 7 are lit at height 8, rows 8 to 15 at
            // height 16.
            EXPECT_EQ(lower[r], r < h / 2 ? 0x00 : 0xFF) << "row " << r << " of " << h;
        }
    }
    // Distinct letters stay distinct at both sizes, so text reads back.
    EXPECT_NE(std::memcmp(Glyph(8, 'O'), Glyph(8, '0'), 8), 0);
    EXPECT_NE(std::memcmp(Glyph(16, 'l'), Glyph(16, '1'), 16), 0);
}

}  // namespace
}  // namespace tilepad
