/*
 * Turns a browser key press into the editor's terms in two steps. HostKeyForDomCode finds the key
 * at a physical position in a constant sorted table and keeps no state. DomKeyLayout::Details
 * takes such a key with the typed text and works out the character the position gives unshifted.
 * It remembers dead positions between calls, so one DomKeyLayout has to live across key presses.
 */
#include "platform/web/web_keys.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tilepad {

namespace {

using Entry = std::pair<std::string_view, HostKey>;

// Sorted by code for a binary search (checked by the unit test).
constexpr std::array kDomCodes = {
    Entry{"AltLeft", HostKey::LAlt}, Entry{"AltRight", HostKey::RAlt},
    Entry{"ArrowDown", HostKey::Down}, Entry{"ArrowLeft", HostKey::Left},
    Entry{"ArrowRight", HostKey::Right}, Entry{"ArrowUp", HostKey::Up},
    Entry{"Backquote", HostKey::Grave}, Entry{"Backslash", HostKey::Backslash},
    Entry{"Backspace", HostKey::Backspace}, Entry{"BracketLeft", HostKey::LeftBracket},
    Entry{"BracketRight", HostKey::RightBracket}, Entry{"CapsLock", HostKey::CapsLock},
    Entry{"Comma", HostKey::Comma}, Entry{"ControlLeft", HostKey::LCtrl},
    Entry{"ControlRight", HostKey::RCtrl}, Entry{"Delete", HostKey::Del},
    Entry{"Digit0", HostKey::Digit0}, Entry{"Digit1", HostKey::Digit1}, Entry{"Digit2", HostKey::Digit2},
    Entry{"Digit3", HostKey::Digit3}, Entry{"Digit4", HostKey::Digit4}, Entry{"Digit5", HostKey::Digit5},
    Entry{"Digit6", HostKey::Digit6}, Entry{"Digit7", HostKey::Digit7}, Entry{"Digit8", HostKey::Digit8},
    Entry{"Digit9", HostKey::Digit9},
    Entry{"End", HostKey::End}, Entry{"Enter", HostKey::Enter}, Entry{"Equal", HostKey::Equals},
    Entry{"Escape", HostKey::Esc},
    Entry{"F1", HostKey::F1}, Entry{"F10", HostKey::F10}, Entry{"F11", HostKey::F11},
    Entry{"F12", HostKey::F12}, Entry{"F2", HostKey::F2}, Entry{"F3", HostKey::F3},
    Entry{"F4", HostKey::F4}, Entry{"F5", HostKey::F5}, Entry{"F6", HostKey::F6},
    Entry{"F7", HostKey::F7}, Entry{"F8", HostKey::F8}, Entry{"F9", HostKey::F9},
    Entry{"Home", HostKey::Home}, Entry{"Insert", HostKey::Ins},
    // The ISO keyboard's extra key beside left Shift types its layout's
    // characters as the key next to Enter, as in the window.
    Entry{"IntlBackslash", HostKey::Backslash},
    Entry{"KeyA", HostKey::A}, Entry{"KeyB", HostKey::B}, Entry{"KeyC", HostKey::C},
    Entry{"KeyD", HostKey::D}, Entry{"KeyE", HostKey::E}, Entry{"KeyF", HostKey::F},
    Entry{"KeyG", HostKey::G}, Entry{"KeyH", HostKey::H}, Entry{"KeyI", HostKey::I},
    Entry{"KeyJ", HostKey::J}, Entry{"KeyK", HostKey::K}, Entry{"KeyL", HostKey::L},
    Entry{"KeyM", HostKey::M}, Entry{"KeyN", HostKey::N}, Entry{"KeyO", HostKey::O},
    Entry{"KeyP", HostKey::P}, Entry{"KeyQ", HostKey::Q}, Entry{"KeyR", HostKey::R},
    Entry{"KeyS", HostKey::S}, Entry{"KeyT", HostKey::T}, Entry{"KeyU", HostKey::U},
    Entry{"KeyV", HostKey::V}, Entry{"KeyW", HostKey::W}, Entry{"KeyX", HostKey::X},
    Entry{"KeyY", HostKey::Y}, Entry{"KeyZ", HostKey::Z},
    Entry{"Minus", HostKey::Minus}, Entry{"NumLock", HostKey::NumLock},
    Entry{"Numpad0", HostKey::Kp0}, Entry{"Numpad1", HostKey::Kp1}, Entry{"Numpad2", HostKey::Kp2},
    Entry{"Numpad3", HostKey::Kp3}, Entry{"Numpad4", HostKey::Kp4}, Entry{"Numpad5", HostKey::Kp5},
    Entry{"Numpad6", HostKey::Kp6}, Entry{"Numpad7", HostKey::Kp7}, Entry{"Numpad8", HostKey::Kp8},
    Entry{"Numpad9", HostKey::Kp9}, Entry{"NumpadAdd", HostKey::KpPlus},
    Entry{"NumpadDecimal", HostKey::KpPeriod}, Entry{"NumpadDivide", HostKey::KpDivide},
    Entry{"NumpadEnter", HostKey::KpEnter}, Entry{"NumpadMultiply", HostKey::KpMultiply},
    Entry{"NumpadSubtract", HostKey::KpMinus},
    Entry{"PageDown", HostKey::PgDn}, Entry{"PageUp", HostKey::PgUp}, Entry{"Pause", HostKey::Pause},
    Entry{"Period", HostKey::Period}, Entry{"Quote", HostKey::Apostrophe},
    Entry{"ScrollLock", HostKey::ScrollLock}, Entry{"Semicolon", HostKey::Semicolon},
    Entry{"ShiftLeft", HostKey::LShift}, Entry{"ShiftRight", HostKey::RShift},
    Entry{"Slash", HostKey::Slash}, Entry{"Space", HostKey::Space}, Entry{"Tab", HostKey::Tab},
};

}  // namespace

std::optional<HostKey> HostKeyForDomCode(std::string_view code) {
    // The order is by bytes, not by number: "F10" to "F12" stand between "F1" and "F2". A row
    // added out of this order can make the search miss codes that are in the table.
    const auto it = std::lower_bound(kDomCodes.begin(), kDomCodes.end(), code,
                                     [](const Entry& e, std::string_view c) { return e.first < c; });
    // A miss lands on the next greater code or on the end: "F13" lands on "F2", and the comparison
    // turns that into nothing. The end test comes first because a code sorting after "Tab" has no
    // entry to read.
    if (it == kDomCodes.end() || it->first != code) return std::nullopt;
    return it->second;
}

KeyPressDetails DomKeyLayout::Details(HostKey key, std::string_view text, bool dead, bool shift, bool alt) {
    KeyPressDetails details;
    details.shift = shift;
    // A reference into the array, so setting it outlasts this call. The index is not checked: key
    // has to be below kHostKeyCount.
    bool& deadHere = dead_[static_cast<std::size_t>(key)];
    if (dead) deadHere = true;
    // Decided before text is looked at, so a known dead position still answers 0 when the browser
    // sends the accent itself.
    if (deadHere) {
        details.keyCharacter = char32_t{0};
        return details;
    }
    // With alt held the text is ignored, and the press ends like one without a character: only
    // shift is filled in.
    const auto typed = alt ? std::nullopt : FirstCodePoint(text);
    if (!typed) return details;
    // Capitals (Shift, Caps Lock) of ASCII and Latin-1 letters to their small
    // forms; any other character typed with Shift tells nothing of the key's
    // own one.
    char32_t own = *typed;
    // Capitals stand 32 below their small letters in both ranges: 'A' (0x41) becomes 0x61, 0xC4
    // becomes 0xE4. The gaps 0xD7 and 0xF7 are the multiplication and division signs, not letters.
    if ((own >= 'A' && own <= 'Z') || (own >= 0xC0 && own <= 0xDE && own != 0xD7)) own += 32;
    const bool letter = (own >= 'a' && own <= 'z') || (own >= 0xDF && own <= 0xFF && own != 0xF7);
    // Shift with "A" goes on as 'a', but Shift with "!" leaves keyCharacter untouched; "1" without
    // Shift is taken as it is.
    if (shift && !letter) return details;
    details.keyCharacter = own;
    return details;
}

}  // namespace tilepad
