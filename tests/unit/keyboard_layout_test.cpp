// What the user's keyboard layout made of a key press, in the keyboard
// model (LayoutKey), from SDL's events (KeyQueue) and in key scripts.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/headless/script.h"
#include "platform/headless/script_recorder.h"
#include "platform/shared/key_queue.h"

namespace tilepad {
namespace {

using K = HostKey;

LayoutKey Typed(std::uint8_t c) { return LayoutKey::Character(c); }
LayoutKey Dead() {
    LayoutKey layout;
    layout.typedNothing = true;
    return layout;
}
LayoutKey Letter(char letter) {
    LayoutKey layout;
    layout.letter = letter;
    layout.letterKnown = true;
    return layout;
}

struct ModelCase {
    const char* what;
    std::vector<K> held;
    K key;
    LayoutKey layout;
    std::optional<std::uint8_t> character;  // nothing: no key event
    std::uint8_t scan;
};

void PrintTo(const ModelCase& c, std::ostream* out) { *out << c.what; }

class LayoutInTheModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(LayoutInTheModel, GivesTheEventTheLayoutMeans) {
    const ModelCase& c = GetParam();
    Keyboard keyboard;
    for (K k : c.held) keyboard.Press(k, false);
    keyboard.Press(c.key, false, c.layout);
    EXPECT_EQ(keyboard.LastScanCode(), ScanCodeOf(c.key).code) << "the scan code stays the position's";
    if (!c.character) {
        EXPECT_FALSE(keyboard.HasEvent());
        return;
    }
    ASSERT_TRUE(keyboard.HasEvent());
    const KeyEvent e = keyboard.TakeEvent();
    EXPECT_EQ(e.character, *c.character);
    EXPECT_EQ(e.scan, c.scan);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutInTheModel,
    ::testing::Values(
        ModelCase{"AltGrCharacter", {K::RAlt}, K::Q, Typed('@'), '@', 16},
        ModelCase{"CtrlAltCharacter", {K::LCtrl, K::LAlt}, K::Digit7, Typed('{'), '{', 8},
        ModelCase{"AltWithoutCharacterIsACombination", {K::RAlt}, K::Q, LayoutKey{}, 0, 16},
        ModelCase{"DeadKeyTypesNothing", {}, K::Equals, Dead(), std::nullopt, 0},
        ModelCase{"CtrlWithTheLayoutsLetter", {K::LCtrl}, K::Q, Letter('a'), 1, 16},
        ModelCase{"CtrlWithALetterOnAPunctuationKey", {K::LCtrl}, K::Semicolon, Letter('m'), 13, 39},
        ModelCase{"CtrlOnALetterKeyWithoutALetter", {K::LCtrl}, K::M, Letter(0), std::nullopt, 0},
        ModelCase{"CtrlOnAPunctuationKeyKeepsItsCode", {K::LCtrl}, K::RightBracket, Letter(0), 29, 27},
        ModelCase{"CtrlWithTheUsLetter", {K::LCtrl}, K::C, Letter('c'), 3, 46},
        ModelCase{"AltLetterStaysByPosition", {K::LAlt}, K::Q, Letter('a'), 0, 16}),
    [](const ::testing::TestParamInfo<ModelCase>& p) { return std::string(p.param.what); });

// SDL's events as X sends them for a layout, to key events.
class KeyQueueLayout : public ::testing::Test {
protected:
    void SetUp() override { ResetConsole(nullptr); }
    // Every key event in the buffer now, as characters (extended: 0).
    std::vector<int> Characters() {
        input.DeliverAll(console);
        std::vector<int> out;
        while (console.keyboard.HasEvent()) out.push_back(console.keyboard.TakeEvent().character);
        return out;
    }
    static KeyPressDetails Code(char32_t code, bool rightAlt = false, bool shift = false) {
        KeyPressDetails d;
        d.keyCharacter = code;
        d.rightAlt = rightAlt;
        d.shift = shift;
        return d;
    }
    KeyQueue input;
};

TEST_F(KeyQueueLayout, AltGrTextArrives) {
    // German: AltGr+q is @, AltGr+ß (the US minus key) is a backslash.
    input.KeyDown(K::RAlt, false, false, false);
    input.KeyDown(K::Q, false, true, false, Code('q', true));
    input.Text("@");
    input.KeyUp(K::Q);
    input.KeyDown(K::Minus, false, true, false, Code(0xDF, true));
    input.Text("\\");
    EXPECT_EQ(Characters(), (std::vector<int>{'@', '\\'}));
}

TEST_F(KeyQueueLayout, AltWithTheKeysOwnTextIsACombination) {
    // The right Alt of a US layout, and the left Alt anywhere: X sends the
    // key's own text, and the key is an Alt combination.
    input.KeyDown(K::RAlt, false, false, false);
    input.KeyDown(K::A, false, true, false, Code('a', true));
    input.Text("a");
    input.KeyDown(K::RShift, false, true, false);
    input.KeyDown(K::Digit1, false, true, false, Code('1', true, true));
    input.Text("!");
    input.KeyUp(K::RShift);
    input.KeyUp(K::RAlt);
    input.KeyDown(K::LAlt, false, false, false);
    input.KeyDown(K::Digit1, false, true, false, Code('1'));
    input.Text("&");  // French: the key types & without Alt
    EXPECT_EQ(Characters(), (std::vector<int>{0, 0, 0}));
}

TEST_F(KeyQueueLayout, DeadKeyStoresNothingAndTheComposedCharacterArrivesOnce) {
    // German ´ then e: the dead key has no character and sends no text.
    input.KeyDown(K::Equals, false, false, false, Code(0));
    input.Flush();
    input.KeyUp(K::Equals);
    input.KeyDown(K::E, false, false, false, Code('e'));
    input.Text("\xC3\xA9");  // é
    // Twice: the accent itself, which code page 437 does not have.
    input.KeyDown(K::Equals, false, false, false, Code(0));
    input.Flush();
    input.KeyDown(K::Equals, false, false, false, Code(0));
    input.Text("\xC2\xB4");
    EXPECT_EQ(Characters(), (std::vector<int>{130}));
}

TEST_F(KeyQueueLayout, CtrlFollowsTheLayoutsLetter) {
    // French Ctrl+A (the US q key) and German Ctrl+Z (the US y key).
    input.KeyDown(K::LCtrl, false, false, true);
    input.KeyDown(K::Q, false, false, true, Code('a'));
    input.KeyDown(K::Y, false, false, true, Code('z'));
    input.KeyDown(K::Digit1, false, false, true, Code('1'));
    input.Text("1");  // X's text for Ctrl+1 changes nothing
    EXPECT_EQ(Characters(), (std::vector<int>{1, 26}));
}

TEST_F(KeyQueueLayout, TheLayoutIsHandedOnWithEachPress) {
    std::vector<std::string> seen;
    input.onSend = [&](HostKey key, bool down, const LayoutKey& layout) {
        if (down) seen.push_back(std::string(HostKeyName(key)) + LayoutWords(key, layout));
    };
    input.KeyDown(K::Y, false, false, false, Code('z'));
    input.Text("z");
    input.KeyDown(K::Equals, false, false, false, Code(0));
    input.Flush();
    input.KeyDown(K::Space, false, false, false, Code(' '));
    input.DeliverAll(console);
    EXPECT_EQ(seen, (std::vector<std::string>{"y char 122 letter z", "= char none", "Space"}));
}

// Scripts: the layout words after a press, read and written.
TEST(ScriptLayout, PressesSayWhatTheLayoutTyped) {
    std::string error;
    auto script = ParseScript("press RAlt\npress q char 64\nrelease q\ntap = char none\npress y letter z\n"
                              "press m letter none\npress a char 97 letter q\npress 1\n",
                              error);
    ASSERT_TRUE(script) << error;
    ASSERT_EQ(script->steps.size(), 9u);
    EXPECT_EQ(script->steps[1].layout, Typed('@'));
    EXPECT_EQ(script->steps[2].layout, LayoutKey{});
    EXPECT_EQ(script->steps[3].layout, Dead());
    EXPECT_EQ(script->steps[4].layout, LayoutKey{});  // the tap's release
    EXPECT_EQ(script->steps[5].layout, Letter('z'));
    EXPECT_EQ(script->steps[6].layout, Letter(0));
    LayoutKey both = Letter('q');
    both.character = 'a';
    EXPECT_EQ(script->steps[7].layout, both);
}

TEST(ScriptLayout, BadLayoutWordsAreRefused) {
    const char* bad[] = {"press q char", "press q char 256", "press q char x", "press q letter Z",
                         "press q letter ab", "press q colour 3", "press q char 1 char 2",
                         "release q char 64", "press Space char 32", "press F1 letter a"};
    for (const char* line : bad) {
        std::string error;
        EXPECT_FALSE(ParseScript(line, error)) << line;
        EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << line << ": " << error;
    }
}

TEST(ScriptLayout, WordsWrittenAreWordsRead) {
    const std::vector<std::pair<K, LayoutKey>> cases = {
        {K::Q, Typed('@')}, {K::Equals, Dead()}, {K::Y, Letter('z')}, {K::M, Letter(0)},
        {K::C, Letter('c')}, {K::Digit7, Typed(200)}, {K::A, LayoutKey{}},
    };
    for (const auto& [key, layout] : cases) {
        const std::string line = "press " + std::string(HostKeyName(key)) + LayoutWords(key, layout);
        std::string error;
        auto script = ParseScript(line, error);
        ASSERT_TRUE(script) << line << ": " << error;
        LayoutKey expected = layout;
        // The US letter of a key is no news and is left out.
        if (expected.letterKnown && expected.letter == static_cast<char>(UsCharacter(key, false))) expected = {};
        EXPECT_EQ(script->steps[0].layout, expected) << line;
    }
    EXPECT_EQ(LayoutWords(K::C, Letter('c')), "");
    EXPECT_EQ(LayoutWords(K::Semicolon, Letter(0)), "");
}

TEST(ScriptLayout, TheRecorderWritesTheLayoutOfPresses) {
    std::ostringstream out;
    ScriptRecorder recorder(out);
    recorder.Transition(K::RAlt, true, LayoutKey{});
    recorder.AskDone();
    recorder.Transition(K::Q, true, Typed('@'));
    recorder.AskDone();
    recorder.AskDone();
    recorder.Transition(K::Q, false, LayoutKey{});
    recorder.AskDone();
    recorder.Finish();
    EXPECT_NE(out.str().find("press RAlt\npress q char 64\nidle 1\nrelease q\n"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace tilepad
