// Browser key positions (KeyboardEvent.code) to the keyboard model's keys.
#include <gtest/gtest.h>

#include <set>
#include <string>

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

}  // namespace
}  // namespace tilepad
