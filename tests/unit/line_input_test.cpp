// The prompted line input: the line editor's keys, the screen it leaves, the
// text item of the line and "Redo from start".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/line_input.h"
#include "console/program_end.h"
#include "console/screen.h"
#include "platform/headless/headless_host.h"
#include "platform/shared/screen_text.h"
#include "support/key_chords.h"
#include "support/run_script.h"
#include "support/trim_right.h"

namespace tilepad {
namespace {

using testing::Alt;
using testing::Ctrl;
using testing::Shift;
using testing::TrimRight;

// PromptLine alone on a fresh console in screen mode 7.
class LineInputTest : public ::testing::Test {
protected:
    // typedBefore: key script lines carried out at once, before the prompt
    // starts asking the keyboard.
    void Start(const std::string& scriptText, const std::string& typedBefore = "") {
        std::string error;
        auto script = ParseScript(scriptText, error);
        auto before = ParseScript(typedBefore, error);
        ASSERT_TRUE(script && before) << error;
        host = std::make_unique<HeadlessHost>(std::move(*script));
        ResetConsole(host.get());
        SetScreenMode(7);
        for (const ScriptStep& step : before->steps) {
            if (step.kind == ScriptStep::Press) HostKeyDown(step.key, false);
            if (step.kind == ScriptStep::Release) HostKeyUp(step.key);
        }
    }
    std::string Prompt(const std::string& scriptText, const std::string& prompt = "? ", int row = 1, int column = 1) {
        Start(scriptText);
        SetTextPosition(row, column);
        return PromptLine(prompt);
    }
    std::string Row(int r) const { return TrimRight(testing::AsciiRow(testing::CurrentText().at(r - 1))); }
    std::size_t Beeps() const { return host->Beeps().size(); }

    std::unique_ptr<HeadlessHost> host;
};

struct EditCase {
    const char* name;
    std::string script;  // Enter is added at the end
    std::string returned;
    std::string row1;  // after the prompt "? "
};

TEST_F(LineInputTest, EditingKeys) {
    const std::vector<EditCase> cases = {
        {"overwrite replaces", "type abc\ntap Home\ntype X\n", "Xbc", "Xbc"},
        {"insert inserts", "type abc\ntap Home\ntap Ins\ntype XY\n", "XYabc", "XYabc"},
        {"Ctrl-R is Ins", "type abc\ntap Home\n" + Ctrl("r") + "type X\n", "Xabc", "Xabc"},
        {"Ins twice is overwrite", "type abc\ntap Home\ntap Ins\ntap Ins\ntype X\n", "Xbc", "Xbc"},
        {"insert in the middle", "type ad\ntap Left\ntap Ins\ntype bc\n", "abcd", "abcd"},
        {"backspace left of the position", "type abc\ntap Left\ntap Backspace\n", "ac", "ac"},
        {"backspace at 0 deletes the first", "type abc\ntap Home\ntap Backspace\ntype X\n", "Xc", "Xc"},
        {"backspace at 0 of an empty line", "tap Backspace\ntype a\n", "a", "a"},
        {"del at the position", "type abc\ntap Home\ntap Right\ntap Del\n", "ac", "ac"},
        {"del at the end does nothing", "type abc\ntap Del\n", "abc", "abc"},
        {"left at 0 stays", "type ab\ntap Home\ntap Left\ntype X\n", "Xb", "Xb"},
        {"Ctrl-] is left", "type ab\n" + Ctrl("]") + "type X\n", "aX", "aX"},
        {"home and end", "type abc\ntap Home\ntap End\ntype d\n", "abcd", "abcd"},
        {"Ctrl-K and Ctrl-N", "type abc\n" + Ctrl("k") + "type X\n" + Ctrl("n") + "type d\n", "Xbcd", "Xbcd"},
        {"right at the end adds a blank", "type ab\ntap Right\ntap Right\ntype c\n", "ab  c", "ab  c"},
        {"Ctrl-\\ is right", "type ab\ntap Home\n" + Ctrl("\\") + "type X\n", "aX", "aX"},
        {"word left over punctuation", "type ab--cd..ef\n" + Ctrl("Left") + Ctrl("Left") + "type X\n", "ab--Xd..ef",
         "ab--Xd..ef"},
        {"word left from inside a word", "type abc\ntap Left\n" + Ctrl("Left") + "type X\n", "Xbc", "Xbc"},
        {"word right over punctuation", "type ab--cd..ef\ntap Home\n" + Ctrl("Right") + "type X\n", "ab--Xd..ef",
         "ab--Xd..ef"},
        {"word right from the last word goes to the end", "type ab cd\ntap Home\n" + Ctrl("Right") + Ctrl("Right") +
         Ctrl("Right") + "type !\n", "ab cd!", "ab cd!"},
        {"Ctrl-B and Ctrl-F", "type ab/cd\n" + Ctrl("b") + "type X\n" + Ctrl("f") + "type Y\n", "ab/XdY", "ab/XdY"},
        {"tab to the next multiple of 8", "type ab\ntap Tab\ntype c\n", "ab      c", "ab      c"},
        {"tab at a multiple of 8", "type abcdefgh\ntap Tab\ntype i\n", "abcdefgh        i", "abcdefgh        i"},
        {"tab overwrites", "type abcdefghij\ntap Home\ntap Tab\n", "ij", "        ij"},
        {"esc erases the line", "type abcdef\ntap Esc\ntype x\n", "x", "x"},
        {"Ctrl-U erases the line", "type abcdef\ntap Left\n" + Ctrl("u") + "type x\n", "x", "x"},
        {"Ctrl-End erases to the end", "type abcdef\ntap Home\ntap Right\ntap Right\n" + Ctrl("End"), "ab", "ab"},
        {"Ctrl-E erases to the end", "type abcdef\ntap Home\ntap Right\n" + Ctrl("e") + "type Z\n", "aZ", "aZ"},
        {"ignored keys change nothing", "type ab\ntap F1\ntap F10\ntap F12\n" + Ctrl("Enter") + Ctrl("PgUp") +
         Shift("Tab") + Ctrl("t") + "type c\n", "abc", "abc"},
        {"Ctrl letters with glyphs are stored", "type a\n" + Ctrl("a") + Ctrl("z") + "type b\n", "a\x01\x1a" "b",
         "a\x7f\x7f" "b"},
        {"upper case stays", "type AbC\n", "AbC", "AbC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Prompt(c.script + "tap Enter\n"), c.returned);
        EXPECT_EQ(Row(1), "? " + c.row1);
        EXPECT_EQ(Beeps(), 0u);
        EXPECT_EQ(console.cursorRow, 2);
        EXPECT_EQ(console.cursorColumn, 1);
    }
}

TEST_F(LineInputTest, BeepingKeysBeepAndChangeNothing) {
    const std::vector<std::string> keys = {
        "tap Up\n", "tap Down\n", "tap PgUp\n", "tap PgDn\n", Ctrl("Home"), Ctrl("PgDn"), Alt("a"), Alt("1"),
        Alt("Left"), Alt("F2"), Shift("F1"), Shift("F11"), Ctrl("F5"), Ctrl("F12"), Ctrl("g"), Ctrl("l"),
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        EXPECT_EQ(Prompt("type abc\ntap Left\n" + key + "type X\ntap Enter\n"), "abX");
        EXPECT_EQ(Row(1), "? abX");
        EXPECT_EQ(Beeps(), 1u);
    }
}

TEST_F(LineInputTest, TheLineHoldsAtMost255Characters) {
    const std::string full(255, 'a');
    struct Case {
        const char* name;
        std::string script;
        std::string returned;
        std::size_t beeps;
    };
    const std::vector<Case> cases = {
        {"one more at the end", "type " + full + "b\n", full, 1},
        {"inserted at the start", "type " + full + "\ntap Home\ntap Ins\ntype b\n", full, 1},
        {"overwriting still works", "type " + full + "\ntap Home\ntype b\n", "b" + full.substr(1), 0},
        {"right at the end", "type " + full + "\ntap Right\n", full, 1},
        {"tab stops at the limit with one beep", "type " + std::string(250, 'a') + "\ntap Tab\ntype b\n",
         std::string(250, 'a'), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Prompt(c.script + "tap Enter\n"), c.returned);
        EXPECT_EQ(Beeps(), c.beeps);
    }
    // 2 + 255 characters from row 1 column 1: six full rows and 17 on the seventh.
    Prompt("type " + full + "b\ntap Enter\n");
    EXPECT_EQ(Row(1), "? " + std::string(38, 'a'));
    EXPECT_EQ(Row(6), std::string(40, 'a'));
    EXPECT_EQ(Row(7), std::string(17, 'a'));
    EXPECT_EQ(console.cursorRow, 8);
}

TEST_F(LineInputTest, RedrawBlanksOverWhatIsGone) {
    // A line over two rows loses its first characters: the tail moves back
    // across the row boundary and blanks cover the cells left behind.
    EXPECT_EQ(Prompt("type " + std::string(38, 'a') + "bcdef\ntap Home\ntap Del\ntap Del\ntap Del\ntap Enter\n"),
              std::string(35, 'a') + "bcdef");
    EXPECT_EQ(Row(1), "? " + std::string(35, 'a') + "bcd");
    EXPECT_EQ(Row(2), "ef");
    // The line end starts from the edit position's row, the first one.
    EXPECT_EQ(console.cursorRow, 2);
}

TEST_F(LineInputTest, ALongLineScrollsTheWindowAndKeepsItsCells) {
    // From row 24 the line runs past the window's bottom: the window scrolls
    // and later edits land on the characters' new rows.
    const std::string text = std::string(38, 'a') + "bcdefgh";
    EXPECT_EQ(Prompt("type " + text + "\ntap Home\ntype Z\ntap End\ntap Backspace\ntap Enter\n",
                     "? ", 24, 1),
              "Z" + std::string(37, 'a') + "bcdefg");
    // The line end from the edit position (the second row, on the window's
    // bottom row) scrolled once more.
    EXPECT_EQ(Row(22), "? Z" + std::string(37, 'a'));
    EXPECT_EQ(Row(23), "bcdefg");
    EXPECT_EQ(Row(24), "");
    EXPECT_EQ(console.cursorRow, 24);
    EXPECT_EQ(console.cursorColumn, 1);
    EXPECT_EQ(Row(25), "");  // the last row never takes part
}

TEST_F(LineInputTest, ALineTypedOnTheLastRowStaysOnTheScreen) {
    // The last row never scrolls; a line that wraps from it goes on in the
    // text window, and editing it never writes outside the picture.
    const std::string text(100, 'a');
    const std::string script = "type " + text + "\ntap Home\ntype Z\ntap End\n" + Ctrl("Left") + "tap Del\ntap Enter\n";
    EXPECT_EQ(Prompt(script, "? ", 25, 1), std::string(99, 'a'));
    EXPECT_LE(console.cursorRow, 25);
    EXPECT_GE(console.cursorRow, 1);
}

TEST_F(LineInputTest, CursorGlyphMarksTheEditPosition) {
    Start("type ab\ntap Home\ntap Ins\ntap End\ntap Enter\n");
    SetTextColour(12);
    std::vector<int> atStart, atEnd, endColour;
    host->afterStep = [&](const Console& screen) {
        atStart.push_back(CellCharacter(screen, 1, 3));
        atEnd.push_back(CellCharacter(screen, 1, 5));
        endColour.push_back(screen.Pixel(4 * 8, 7));  // bottom left pixel of column 5
    };
    EXPECT_EQ(PromptLine("? "), "ab");
    // Script lines: a, b, Home, Ins, End as press and release, then Enter's
    // press. At line k the keys of the lines before it have been handled.
    ASSERT_EQ(atStart.size(), 11u);
    EXPECT_EQ(atStart[0], 219);  // empty line: full block at the start
    EXPECT_EQ(atStart[4], 'a');
    EXPECT_EQ(atEnd[4], 219);    // after "ab"
    EXPECT_EQ(endColour[4], 12);  // in the text colour
    EXPECT_EQ(atStart[6], -1);   // after Home: the block over the a inverts it
    EXPECT_EQ(atEnd[6], ' ');
    EXPECT_EQ(atStart[8], -1);   // after Ins: the half block over the a
    EXPECT_EQ(atEnd[10], 220);   // after End: lower half block
    EXPECT_EQ(endColour[10], 12);
    // Enter took the glyph away, and the a under it is whole again.
    EXPECT_EQ(CellCharacter(console, 1, 5), ' ');
    EXPECT_EQ(CellCharacter(console, 1, 3), 'a');
}

TEST_F(LineInputTest, APromptEndingInPendingWrapStartsTheLineOnTheNextRow) {
    const std::string prompt(38, 'P');
    EXPECT_EQ(Prompt("type ab\ntap Enter\n", prompt, 3, 3), "ab");
    EXPECT_EQ(Row(3), "  " + prompt);
    EXPECT_EQ(Row(4), "ab");
    EXPECT_EQ(console.cursorRow, 5);
    // With nothing typed the edit position is the next row's first cell.
    EXPECT_EQ(Prompt("tap Enter\n", prompt, 3, 3), "");
    EXPECT_EQ(console.cursorRow, 5);
    EXPECT_EQ(console.cursorColumn, 1);
}

// Enter's line end starts from the edit position; at the end of a text that
// fills its row exactly that is the pending wrap, which moves down one row.
TEST_F(LineInputTest, ALineThatFillsItsRowEndsOnTheNextRow) {
    const struct {
        std::size_t typed;  // after "? " from column 1
        int rowAfter;       // where the line end leaves the cursor
    } cases[] = {{37, 2}, {38, 2}, {39, 3}, {78, 3}, {79, 4}, {118, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.typed) + " characters");
        const std::string text(c.typed, 'a');
        EXPECT_EQ(Prompt("type " + text + "\ntap Enter\n"), text);
        EXPECT_EQ(console.cursorRow, c.rowAfter);
        EXPECT_EQ(console.cursorColumn, 1);
        // A failed line: one untouched row, the message, the prompt again.
        EXPECT_EQ(Prompt("type " + text.substr(1) + ",\ntap Enter\ntype ok\ntap Enter\n"), "ok");
        EXPECT_EQ(Row(c.rowAfter), "");
        EXPECT_EQ(Row(c.rowAfter + 1), "Redo from start");
        EXPECT_EQ(Row(c.rowAfter + 2), "? ok");
        EXPECT_EQ(console.cursorRow, c.rowAfter + 3);
    }
    // Not at the end of the text, the edit position's own cell counts.
    EXPECT_EQ(Prompt("type " + std::string(38, 'a') + "\ntap Left\ntap Enter\n"), std::string(38, 'a'));
    EXPECT_EQ(console.cursorRow, 2);
    // On the window's bottom row the pending wrap's line end scrolls once.
    EXPECT_EQ(Prompt("type " + std::string(38, 'b') + "\ntap Enter\n", "? ", 24, 1), std::string(38, 'b'));
    EXPECT_EQ(Row(23), "? " + std::string(38, 'b'));
    EXPECT_EQ(Row(24), "");
    EXPECT_EQ(console.cursorRow, 24);
}

TEST_F(LineInputTest, ThePromptIsWrittenWithoutTheFitRule) {
    // A prompt longer than the free columns starts where the cursor stands.
    EXPECT_EQ(Prompt("type x\ntap Enter\n", "Enter level name: ", 2, 30), "x");
    EXPECT_EQ(Row(2), std::string(29, ' ') + "Enter level");
    EXPECT_EQ(Row(3), " name: x");
}

struct ItemCase {
    const char* name;
    std::string typed;
    std::string returned;
};

TEST_F(LineInputTest, TheTextItemOfTheLine) {
    const std::vector<ItemCase> cases = {
        {"blanks around an unquoted item", "  y  ", "y"},
        {"blanks inside an unquoted item stay", "  a b  ", "a b"},
        {"quotes keep the blanks", "\" y \"", " y "},
        {"blanks before and after quotes", "  \"a,b\"   ", "a,b"},
        {"an unclosed quote takes the rest", "  \"ab, c ", "ab, c "},
        {"a quote inside an unquoted item", "ab\"c", "ab\"c"},
        {"blanks only", "    ", ""},
        {"empty quotes", "\"\"", ""},
        {"nothing typed", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string typing = c.typed.empty() ? "" : "type " + c.typed + "\n";
        EXPECT_EQ(Prompt(typing + "tap Enter\n"), c.returned);
        EXPECT_EQ(Row(1), TrimRight("? " + c.typed));
        EXPECT_EQ(Row(3), "");  // asked once
    }
}

TEST_F(LineInputTest, RedoFromStart) {
    const std::vector<std::string> failing = {"a,b", "\"ab\"c", "\"ab\" ,", ","};
    for (const auto& typed : failing) {
        SCOPED_TRACE(typed);
        // The repeated line starts empty: Home and Del find nothing of the
        // first one.
        EXPECT_EQ(Prompt("type " + typed + "\ntap Enter\ntap Home\ntap Del\ntype ok\ntap Enter\n", "? ", 5, 1), "ok");
        EXPECT_EQ(Row(5), "? " + typed);
        EXPECT_EQ(Row(6), "");
        EXPECT_EQ(Row(7), "Redo from start");
        EXPECT_EQ(Row(8), "? ok");
        EXPECT_EQ(console.cursorRow, 9);
    }
}

TEST_F(LineInputTest, KeysTypedBeforeThePromptComeFirst) {
    Start("type c\ntap Enter\n", "type ab\n");
    EXPECT_EQ(PromptLine("? "), "abc");
    EXPECT_EQ(Row(1), "? abc");
    // What the line editor took out is gone from the buffer.
    EXPECT_FALSE(console.keyboard.HasEvent());
}

TEST_F(LineInputTest, NothingOfALineOutlivesTheCall) {
    Start("type abc\ntap Ins\ntap Enter\ntype de\ntap Home\ntype X\ntap Enter\n");
    EXPECT_EQ(PromptLine("? "), "abc");
    // The second call starts empty and in overwrite mode.
    EXPECT_EQ(PromptLine("? "), "Xe");
    EXPECT_EQ(Row(2), "? Xe");
}

TEST_F(LineInputTest, BreakMovesToTheEndAndEmptiesTheKeyBuffer) {
    // The whole typing waits in the key buffer: the keys after the break go
    // with the line.
    const std::vector<std::string> breaks = {Ctrl("c"), Ctrl("Pause")};
    for (const auto& key : breaks) {
        SCOPED_TRACE(key);
        Start("idle 20\n", "type abc\ntap Home\n" + key + "type xy\ntap Enter\n");
        SetTextPosition(4, 1);
        EXPECT_THROW(PromptLine("? "), BreakRequest);
        EXPECT_EQ(Row(4), "? abc");
        EXPECT_EQ(console.cursorRow, 4);
        EXPECT_EQ(console.cursorColumn, 6);
        EXPECT_FALSE(console.keyboard.HasEvent());
    }
}

}  // namespace
}  // namespace tilepad
