// The console's picture in a terminal: cells as characters and blocks in
// their colours, only changed cells written; as images (kitty graphics,
// sixel), only the changed rectangle sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "console/screen.h"
#include "platform/terminal/terminal_image.h"
#include "platform/terminal/terminal_picture.h"

namespace tilepad {
namespace {

class TerminalPictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetConsole(nullptr);
        SetScreenMode(7);
        // The editor at start-up: panel text, the cursor marker, and ground
        // placed in (1, 3).
        SetTextPosition(1, 15);
        PrintText("p.x=", false);
        FillBox(8, 16, 5, 5, 10);
        FillBox(8, 48, 8, 16, 7);
    }
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

TEST_F(TerminalPictureTest, CellsAreCharactersAndBlocksInTheirColours) {
    const TerminalStyle style;
    struct Case {
        int row, column;
        CellLook look;
    };
    const Case cases[] = {
        {1, 15, {U'p', 15, 0}},
        {1, 18, {U'=', 15, 0}},
        {1, 1, {U' ', 0, 0}},
        {3, 2, {U'\u2598', 10, 0}},  // the marker: the top left quadrant
        {7, 2, {U'\u2588', 7, 0}},   // ground, both text rows of the cell
        {8, 2, {U'\u2588', 7, 0}},
        {9, 2, {U' ', 0, 0}},        // the box's seventeenth row is only an edge
        {7, 3, {U' ', 0, 0}},        // and its ninth column
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LookOfCell(console, c.row, c.column, style), c.look) << c.row << ", " << c.column;
    }
    // The Linux console's font has halves only: the marker is one of them.
    TerminalStyle halves;
    halves.quadrants = false;
    const char32_t marker = LookOfCell(console, 3, 2, halves).character;
    EXPECT_TRUE(marker == U'\u2580' || marker == U'\u258C') << static_cast<int>(marker);
}

TEST_F(TerminalPictureTest, ACharacterUnderABoxEdgeStaysReadable) {
    SetTextPosition(5, 5);
    PrintText("L", false);
    // A cell box to its left: its ninth column lies over the L's first column.
    FillBox(24, 32, 8, 16, 5);
    EXPECT_EQ(LookOfCell(console, 5, 5, TerminalStyle{}), (CellLook{U'L', 15, 0}));
}

TEST_F(TerminalPictureTest, TheLineEditorsCursorKeepsTheCharacterUnderIt) {
    SetTextPosition(10, 5);
    PrintText("AB", false);
    // The overwrite cursor (a full block) over A, the insert cursor (the
    // lower half block) over B, as the line editor draws them.
    SetTextPosition(10, 5);
    XorGlyphAtCursor(219);
    SetTextPosition(10, 6);
    XorGlyphAtCursor(220);
    EXPECT_EQ(LookOfCell(console, 10, 5, TerminalStyle{}), (CellLook{U'A', 0, 15}));
    EXPECT_EQ(LookOfCell(console, 10, 6, TerminalStyle{}), (CellLook{U'B', 15, 0, true}));
    // At the end of the text, over a blank: the cursor's own block.
    SetTextPosition(10, 7);
    XorGlyphAtCursor(220);
    EXPECT_EQ(LookOfCell(console, 10, 7, TerminalStyle{}).character, U'\u2584');
}

TEST_F(TerminalPictureTest, OnlyChangedCellsAreWritten) {
    TerminalPicture picture;
    const std::string first = picture.Update(console, 1, 1);
    EXPECT_NE(first.find("p.x="), std::string::npos);
    EXPECT_EQ(picture.Update(console, 1, 1), "");
    // Painting a box in its own colour again writes nothing.
    FillBox(8, 48, 8, 16, 7);
    EXPECT_EQ(picture.Update(console, 1, 1), "");
    // A present in (5, 5): its two text cells.
    FillBox(40, 80, 8, 16, 4);
    const std::string change = picture.Update(console, 1, 1);
    EXPECT_EQ(Count(change, "\u2588"), 2) << change;
    EXPECT_LT(change.size(), 64u) << change;
    EXPECT_NE(change.find("\x1b[11;6H"), std::string::npos) << change;  // text row 11, column 6
    EXPECT_NE(change.find("31"), std::string::npos) << change;          // red
    // The terminal cleared, or the picture placed elsewhere: every row again.
    picture.Forget();
    const std::string again = picture.Update(console, 3, 21);
    for (int row = 3; row < 28; ++row) {
        EXPECT_NE(again.find("\x1b[" + std::to_string(row) + ";21H"), std::string::npos) << row;
    }
}

TEST_F(TerminalPictureTest, TrueColourIsThePalettesOwn) {
    TerminalStyle style;
    style.trueColour = true;
    TerminalPicture picture(style);
    const std::string out = picture.Update(console, 1, 1);
    EXPECT_NE(out.find("38;2;170;170;170"), std::string::npos);  // ground
    EXPECT_NE(out.find("38;2;85;255;85"), std::string::npos);    // the marker
}

TEST_F(TerminalPictureTest, TheRawDataViewIsEightyColumnsOfText) {
    SetScreenMode(12);
    PrintText(" 7 0", true);
    TerminalPicture picture;
    const std::string out = picture.Update(console, 1, 1);
    EXPECT_EQ(LookOfCell(console, 1, 2, TerminalStyle{}), (CellLook{U'7', 15, 0}));
    EXPECT_EQ(LookOfCell(console, 1, 4, TerminalStyle{}), (CellLook{U'0', 15, 0}));
    EXPECT_NE(out.find("\x1b[30;1H"), std::string::npos);
}

// The image is sent at the picture's whole scale and shown at its own size
// (no columns or rows, which would have the terminal stretch it): with 9 x 19
// cells 320 x 200 at scale 2 is 640 x 400 pixels, never 648 x 418.
TEST_F(TerminalPictureTest, KittyImagesAreSentAtTheirScaleAndOnlyTheChangedRectangleAfter) {
    struct Case {
        int cellWidth, cellHeight, scale, columns, rows;
    };
    for (const Case& c : {Case{10, 20, 3, 96, 30}, Case{9, 19, 2, 72, 22}}) {
        SCOPED_TRACE(std::to_string(c.cellWidth) + " x " + std::to_string(c.cellHeight));
        SetUp();
        TerminalImage image(TerminalImage::Protocol::Kitty, c.cellWidth, c.cellHeight);
        int columns = 0, rows = 0, scale = 0;
        ASSERT_TRUE(image.Fit(320, 200, 100, 40, columns, rows, scale));
        EXPECT_EQ(scale, c.scale);
        EXPECT_EQ(columns, c.columns);
        EXPECT_EQ(rows, c.rows);
        const std::string first = image.Update(console, 6, 3, 100, 40);
        const std::string size = "s=" + std::to_string(320 * c.scale) + ",v=" + std::to_string(200 * c.scale);
        EXPECT_NE(first.find("\x1b[6;3H\x1b_Ga=T,f=24,o=z," + size + ","), std::string::npos) << first.substr(0, 80);
        EXPECT_EQ(first.find(",c="), std::string::npos);
        EXPECT_EQ(first.find(",r="), std::string::npos);
        EXPECT_EQ(image.Update(console, 6, 3, 100, 40), "");
        FillBox(40, 80, 8, 16, 4);
        const std::string change = image.Update(console, 6, 3, 100, 40);
        const int s = c.scale;
        const std::string edit = "\x1b_Ga=f,r=1,X=1,x=" + std::to_string(40 * s) + ",y=" + std::to_string(80 * s) +
                                 ",f=24,o=z,s=" + std::to_string(9 * s) + ",v=" + std::to_string(17 * s) + ",";
        EXPECT_EQ(change.rfind(edit, 0), 0u) << change.substr(0, 80);
        EXPECT_LE(change.size(), 1024u);
    }
}

TEST_F(TerminalPictureTest, SixelDrawsTheCellsOverTheChange) {
    TerminalImage image(TerminalImage::Protocol::Sixel, 10, 20);
    int columns = 0, rows = 0, scale = 0;
    // A sixel image stays above the last row.
    ASSERT_TRUE(image.Fit(640, 480, 80, 31, columns, rows, scale) == false || rows <= 30);
    image.Update(console, 6, 3, 100, 40);
    EXPECT_EQ(image.Update(console, 6, 3, 100, 40), "");
    FillBox(40, 80, 8, 16, 4);
    const std::string change = image.Update(console, 6, 3, 100, 40);
    // Pixels 120 to 146 across and 240 to 290 down at scale 3: cells 12 to
    // 14 and rows 12 to 14 of the image.
    EXPECT_EQ(change.rfind("\x1b[18;15H\x1bP0;1;0q\"1;1;30;60", 0), 0u) << change.substr(0, 60);
    EXPECT_NE(change.find("#4;2;67;0;0"), std::string::npos);
    EXPECT_LE(change.size(), 1024u);
}

// The pane cells an update wrote, by (row, column): each cursor move
// followed by its characters (colours skipped).
std::map<std::pair<int, int>, std::string> Written(const std::string& out) {
    std::map<std::pair<int, int>, std::string> cells;
    int row = 0, column = 0;
    for (std::size_t i = 0; i < out.size();) {
        if (out[i] == '\x1b') {
            const std::size_t end = out.find_first_of("Hm", i);
            if (out[end] == 'H') std::sscanf(out.c_str() + i, "\x1b[%d;%dH", &row, &column);
            i = end + 1;
            continue;
        }
        std::size_t length = 1;
        const unsigned char lead = static_cast<unsigned char>(out[i]);
        if (lead >= 0xF0) length = 4; else if (lead >= 0xE0) length = 3; else if (lead >= 0xC0) length = 2;
        cells[{row, column}] = out.substr(i, length);
        ++column;
        i += length;
    }
    return cells;
}

// What stands in a row's cells from a column on ("?" where nothing was written).
std::string TextAt(const std::map<std::pair<int, int>, std::string>& cells, int row, int column, int length) {
    std::string t;
    for (int c = column; c < column + length; ++c) t += cells.count({row, c}) ? cells.at({row, c}) : "?";
    return t;
}

// Two of the panel's lines and a present in (2, 12), row 12's visible half.
void PanelLinesAndAPresentInRowTwelve() {
    SetTextPosition(3, 15);
    PrintText("presetsLeft:", false);
    PrintNumber(8);
    SetTextPosition(4, 15);
    PrintText("  bonusLeft:", false);
    PrintNumber(8);
    FillBox(16, 192, 8, 16, 4);
}

// Mode 7 in 80 x 24: each text cell two pane cells wide; the text of the
// panel one character a column from where its left edge falls, its lines
// aligned; row 12's visible half in the lower halves of the last row.
TEST_F(TerminalPictureTest, TheLevelViewIn80By24IsTwoColumnsATextCellWithItsTextAsText) {
    PanelLinesAndAPresentInRowTwelve();
    TerminalPicture picture;
    PictureLayout layout;
    ASSERT_TRUE(picture.Arrange(console, 80, 24, layout));
    EXPECT_EQ(layout.kind, PictureLayout::Kind::Scaled);
    EXPECT_EQ(layout.columns, 80);
    EXPECT_EQ(layout.rows, 24);
    EXPECT_TRUE(layout.mergeLast);
    const auto cells = Written(picture.Update(console, layout, 1, 1));
    auto text = [&](int row, int column, int length) { return TextAt(cells, row, column, length); };
    EXPECT_EQ(text(1, 29, 4), "p.x=");
    EXPECT_EQ(text(3, 29, 14), "presetsLeft: 8");
    EXPECT_EQ(text(4, 29, 14), "  bonusLeft: 8");
    // The marker at (1, 1): pane row 3, columns 3 and 4.
    EXPECT_EQ(text(3, 3, 2), "\u2580\u2598");
    // Ground in (1, 3): text rows 7 and 8, two columns each, its ninth
    // pixel column left out.
    EXPECT_EQ(text(7, 3, 3), "\u2588\u2588 ");
    EXPECT_EQ(text(8, 3, 3), "\u2588\u2588 ");
    // The present in row 12: the lower halves of the last row.
    EXPECT_EQ(text(24, 5, 2), "\u2584\u2584");
    // In 25 rows or more row 12 has a row of its own, the picture centred.
    PictureLayout tall;
    ASSERT_TRUE(picture.Arrange(console, 120, 40, tall));
    EXPECT_FALSE(tall.mergeLast);
    EXPECT_EQ(tall.rows, 25);
    // From 120 x 50 a text cell is 3 x 2, a level cell 3 x 4 characters: the
    // panel's text on the first row of its text rows, from column 43.
    ASSERT_TRUE(picture.Arrange(console, 130, 52, tall));
    EXPECT_EQ(tall.across, 3);
    EXPECT_EQ(tall.down, 2);
    EXPECT_EQ(tall.columns, 120);
    EXPECT_EQ(tall.rows, 50);
    const auto large = Written(picture.Update(console, tall, 1, 1));
    std::string panel;
    for (int c = 43; c < 57; ++c) panel += large.at({5, c});
    EXPECT_EQ(panel, "presetsLeft: 8");
    EXPECT_EQ(large.at({13, 4}) + large.at({14, 6}) + large.at({16, 7}), "\u2588\u2588 ");  // ground in (1, 3)
    EXPECT_EQ(large.at({49, 7}), "\u2588");  // the present in row 12
    // Too narrow for two columns a cell: one a cell needs 25 rows; less is too small.
    ASSERT_TRUE(picture.Arrange(console, 60, 25, layout));
    EXPECT_EQ(layout.kind, PictureLayout::Kind::Single);
    EXPECT_FALSE(picture.Arrange(console, 79, 24, layout));
}

// Terminal cells known to be 1 : 2 (8 x 16, 10 x 20): a text cell 1.5
// columns (quadrant columns of 3, 3 and 2 pixels), 60 columns centred in 80;
// 9 x 19 cells and cells of unknown size keep two columns.
TEST_F(TerminalPictureTest, CellsOfOneToTwoTakeOneAndAHalfColumnsATextCell) {
    PanelLinesAndAPresentInRowTwelve();
    TerminalPicture picture;
    PictureLayout layout;
    struct Case {
        int width, height, columns;
    };
    for (const Case c : {Case{8, 16, 60}, Case{10, 20, 60}, Case{7, 14, 60}, Case{9, 19, 80}, Case{0, 0, 80}}) {
        picture.SetCellPixels(c.width, c.height);
        ASSERT_TRUE(picture.Arrange(console, 80, 24, layout)) << c.width << "x" << c.height;
        EXPECT_EQ(layout.columns, c.columns) << c.width << "x" << c.height;
        EXPECT_EQ(layout.threeHalves, c.columns == 60);
    }
    picture.SetCellPixels(8, 16);
    ASSERT_TRUE(picture.Arrange(console, 80, 24, layout));
    EXPECT_EQ(layout.rows, 24);
    EXPECT_TRUE(layout.mergeLast);
    const auto cells = Written(picture.Update(console, layout, 1, 1));
    auto text = [&](int row, int column, int length) { return TextAt(cells, row, column, length); };
    // Text column 15's left edge is terminal column 22.
    EXPECT_EQ(text(1, 22, 4), "p.x=");
    EXPECT_EQ(text(3, 22, 14), "presetsLeft: 8");
    EXPECT_EQ(text(4, 22, 14), "  bonusLeft: 8");
    // Ground in (1, 3), text column 2: the right half of the cell it shares
    // with column 1, then its own; its ninth pixel column left out.
    EXPECT_EQ(text(7, 2, 3), "\u2590\u2588 ");
    EXPECT_EQ(text(8, 2, 3), "\u2590\u2588 ");
    // The present in row 12: the lower halves of the last row.
    EXPECT_EQ(text(24, 4, 1), "\u2584");
    // The text's doubled room is blank; the text is not drawn as blocks.
    EXPECT_EQ(text(3, 36, 7), "       ");
    // 120 x 50 keeps its 3 x 2.
    ASSERT_TRUE(picture.Arrange(console, 120, 50, layout));
    EXPECT_EQ(layout.across, 3);
    EXPECT_EQ(layout.down, 2);
    EXPECT_FALSE(layout.threeHalves);
}

// The raw data view in fewer than 30 rows: its blank rows at the bottom left
// out, and blank rows above as the terminal needs; every value stays.
TEST_F(TerminalPictureTest, TheRawDataViewLeavesOutBlankRowsWhereTheTerminalHasFewer) {
    SetScreenMode(12);
    for (int row = 1; row <= 12; ++row) PrintText(" 7 0", true);
    SetTextPosition(20, 1);
    PrintText("Press enter to return", true);
    TerminalPicture picture;
    PictureLayout layout;
    struct Case {
        int rows, promptRow;
    };
    for (const Case& c : {Case{30, 20}, Case{24, 20}, Case{13, 13}}) {
        ASSERT_TRUE(picture.Arrange(console, 80, c.rows, layout)) << c.rows;
        EXPECT_EQ(layout.rows, std::min(c.rows, 30));
        EXPECT_EQ(layout.rowOf[12], 12);
        EXPECT_EQ(layout.rowOf[20], c.promptRow) << c.rows;
    }
    EXPECT_FALSE(picture.Arrange(console, 80, 12, layout));
    int columns = 0, rows = 0;
    SmallestTerminalFor(console, columns, rows);
    EXPECT_EQ(columns, 80);
    EXPECT_EQ(rows, 13);
}

TEST(TerminalTooSmall, TheMessageFitsTheTerminalsWidth) {
    for (int width : {12, 20, 45, 80}) {
        const std::string out = TooSmallMessage(80, 24, width, 10);
        std::string words;
        for (std::size_t at = out.find("H"); at != std::string::npos;) {
            const std::size_t next = out.find("\x1b[", at);
            const std::string line = out.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
            EXPECT_LE(static_cast<int>(line.size()), width) << line;
            words += (words.empty() ? "" : " ") + line;
            at = next == std::string::npos ? next : out.find("H", next);
        }
        EXPECT_EQ(words, "TILEPAD needs a terminal of 80 x 24; this one is " + std::to_string(width) +
                             " x 10. Make it larger.");
    }
}

}  // namespace
}  // namespace tilepad
