// Browser key positions (KeyboardEvent.code) to the keyboard model's keys,
// and what a browser's key events tell of the layout.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "console/screen.h"
#include "platform/web/web_keys.h"

namespace tilepad {
namespace {

TEST(WebKeyMapping, PositionsGiveTheirPcKeys) {
    struct Case {
        const char* code;
        std::optional<HostKey> key;
    };
    const Case cases[] = {
        {"KeyA", HostKey::A}, {"KeyZ", HostKey::Z}, {"Digit0", HostKey::Digit0}, {"Space", HostKey::Space},
        {"Enter", HostKey::Enter}, {"NumpadEnter", HostKey::KpEnter}, {"ArrowUp", HostKey::Up},
        {"Numpad8", HostKey::Kp8}, {"F1", HostKey::F1}, {"F10", HostKey::F10}, {"F12", HostKey::F12},
        {"AltRight", HostKey::RAlt}, {"ControlLeft", HostKey::LCtrl}, {"Backquote", HostKey::Grave},
        {"Quote", HostKey::Apostrophe}, {"IntlBackslash", HostKey::Backslash}, {"Pause", HostKey::Pause},
        {"NumLock", HostKey::NumLock}, {"Escape", HostKey::Esc},
        // Keys the PC keyboard of the editor does not have.
        {"MetaLeft", std::nullopt}, {"ContextMenu", std::nullopt}, {"F13", std::nullopt},
        {"Unidentified", std::nullopt}, {"", std::nullopt}, {"keya", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(HostKeyForDomCode(c.code), c.key) << c.code;
}

TEST(WebKeyMapping, EveryPcKeyHasABrowserPosition) {
    // Every code of the table, spelled as browsers send them.
    std::set<int> reached;
    const std::string named[] = {
        "AltLeft", "AltRight", "ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp", "Backquote", "Backslash",
        "Backspace", "BracketLeft", "BracketRight", "CapsLock", "Comma", "ControlLeft", "ControlRight", "Delete",
        "End", "Enter", "Equal", "Escape", "Home", "Insert", "Minus", "NumLock", "NumpadAdd", "NumpadDecimal",
        "NumpadDivide", "NumpadEnter", "NumpadMultiply", "NumpadSubtract", "PageDown", "PageUp", "Pause",
        "Period", "Quote", "ScrollLock", "Semicolon", "ShiftLeft", "ShiftRight", "Slash", "Space", "Tab"};
    for (const std::string& code : named) {
        const auto key = HostKeyForDomCode(code);
        ASSERT_TRUE(key) << code;
        reached.insert(static_cast<int>(*key));
    }
    for (char c = 'A'; c <= 'Z'; ++c) reached.insert(static_cast<int>(*HostKeyForDomCode(std::string("Key") + c)));
    for (char c = '0'; c <= '9'; ++c) {
        reached.insert(static_cast<int>(*HostKeyForDomCode(std::string("Digit") + c)));
        reached.insert(static_cast<int>(*HostKeyForDomCode(std::string("Numpad") + c)));
    }
    for (int f = 1; f <= 12; ++f) reached.insert(static_cast<int>(*HostKeyForDomCode("F" + std::to_string(f))));
    for (int k = 0; k < kHostKeyCount; ++k) {
        EXPECT_TRUE(reached.count(k)) << HostKeyName(static_cast<HostKey>(k)) << " has no browser position";
    }
}

// Key presses as a browser reports them (KeyboardEvent.code and .key), through
// the window's key model, to the characters the editor gets.
class BrowserLayout : public ::testing::Test {
protected:
    void SetUp() override { ResetConsole(nullptr); }
    struct Press {
        const char* code;
        const char* key;  // KeyboardEvent.key
        bool shift = false, ctrl = false, alt = false, altGraph = false;
    };
    std::vector<int> Characters(const std::vector<Press>& presses) {
        for (const Press& p : presses) {
            const HostKey key = *HostKeyForDomCode(p.code);
            const std::string_view name = p.key;
            const bool dead = name == "Dead";
            // page.js hands over only a single character of KeyboardEvent.key.
            const std::string_view text = dead || name.size() > 4 ? std::string_view{} : name;
            input.KeyDown(key, false, p.alt, p.ctrl, layout.Details(key, text, dead, p.shift, p.alt || p.altGraph));
            input.Text(text);
            input.KeyUp(key);
        }
        input.DeliverAll(console);
        std::vector<int> out;
        while (console.keyboard.HasEvent()) out.push_back(console.keyboard.TakeEvent().character);
        return out;
    }
    KeyQueue input;
    DomKeyLayout layout;
};

TEST_F(BrowserLayout, ADeadKeyStoresNothing) {
    // German: ´ then e is é; ´ twice is the accent alone (not in code page
    // 437), which the browser sends as the key's character: nothing either.
    EXPECT_EQ(Characters({{"Equal", "Dead"}, {"KeyE", "\xC3\xA9"}, {"Equal", "Dead"}, {"Equal", "\xC2\xB4"}}),
              (std::vector<int>{130}));
    // French ^ twice is ^ itself, a character of the code page.
    EXPECT_EQ(Characters({{"BracketLeft", "Dead"}, {"BracketLeft", "^"}}), (std::vector<int>{'^'}));
}

TEST_F(BrowserLayout, CtrlTakesTheLayoutsLetter) {
    input.KeyDown(HostKey::LCtrl, false, false, true);
    // German Ctrl+Z (the US y key), with Shift too; French Ctrl+A (the US q
    // key); Russian Ctrl on the US z key, which has no letter there.
    // Shift with Caps Lock gives the small letter: the key's own still.
    EXPECT_EQ(Characters({{"KeyY", "z", false, true}, {"KeyY", "Z", true, true}, {"KeyY", "z", true, true},
                          {"KeyQ", "a", false, true}, {"KeyZ", "\xD1\x8F", false, true}}),
              (std::vector<int>{26, 26, 26, 1}));
}

TEST_F(BrowserLayout, AltGrAndShiftCharactersStayTheLayouts) {
    // German AltGr+q is @ (also as Ctrl+Alt, as some systems report it),
    // Shift+7 is /; left Alt with a key is a combination (no character).
    input.KeyDown(HostKey::RAlt, false, false, false);
    EXPECT_EQ(Characters({{"KeyQ", "@", false, false, false, true}}), (std::vector<int>{'@'}));
    input.KeyUp(HostKey::RAlt);
    input.KeyDown(HostKey::LCtrl, false, false, true);
    input.KeyDown(HostKey::LAlt, false, true, true);
    EXPECT_EQ(Characters({{"KeyQ", "@", false, true, true}}), (std::vector<int>{'@'}));
    input.KeyUp(HostKey::LAlt);
    input.KeyUp(HostKey::LCtrl);
    input.KeyDown(HostKey::LShift, false, false, false);
    EXPECT_EQ(Characters({{"Digit7", "/", true}}), (std::vector<int>{'/'}));
    input.KeyUp(HostKey::LShift);
    input.KeyDown(HostKey::LAlt, false, true, false);
    EXPECT_EQ(Characters({{"KeyY", "z", false, false, true}}), (std::vector<int>{0}));
}

}  // namespace
}  // namespace tilepad
