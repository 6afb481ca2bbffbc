/*
 * Turns SDL scancodes and typed text into key transitions that wait in a queue for the console's
 * keyboard. KeyDown holds back a press whose text is still to come. Text completes it with the
 * layout's character, and Flush completes it without one. Every later press or release flushes
 * first, so transitions stay in the order the events came. Deliver then passes the queue on at a
 * measured pace, while DeliverAll empties it at once. The two lookup tables, scancode to key and
 * Unicode to code page 437, are built at their first use and not changed afterwards.
 */
#include "platform/shared/sdl_keys.h"

#include <SDL_scancode.h>

#include <algorithm>
#include <array>

#include "console/cp437.h"
#include "console/screen.h"

namespace tilepad {

namespace {

struct ScancodeKey {
    SDL_Scancode scancode;
    HostKey key;
};

// Several scancodes may share one HostKey, but a scancode should stand here once: the table built
// from this list keeps the last entry for it.
constexpr ScancodeKey kScancodeKeys[] = {
    {SDL_SCANCODE_A, HostKey::A}, {SDL_SCANCODE_B, HostKey::B}, {SDL_SCANCODE_C, HostKey::C},
    {SDL_SCANCODE_D, HostKey::D}, {SDL_SCANCODE_E, HostKey::E}, {SDL_SCANCODE_F, HostKey::F},
    {SDL_SCANCODE_G, HostKey::G}, {SDL_SCANCODE_H, HostKey::H}, {SDL_SCANCODE_I, HostKey::I},
    {SDL_SCANCODE_J, HostKey::J}, {SDL_SCANCODE_K, HostKey::K}, {SDL_SCANCODE_L, HostKey::L},
    {SDL_SCANCODE_M, HostKey::M}, {SDL_SCANCODE_N, HostKey::N}, {SDL_SCANCODE_O, HostKey::O},
    {SDL_SCANCODE_P, HostKey::P}, {SDL_SCANCODE_Q, HostKey::Q}, {SDL_SCANCODE_R, HostKey::R},
    {SDL_SCANCODE_S, HostKey::S}, {SDL_SCANCODE_T, HostKey::T}, {SDL_SCANCODE_U, HostKey::U},
    {SDL_SCANCODE_V, HostKey::V}, {SDL_SCANCODE_W, HostKey::W}, {SDL_SCANCODE_X, HostKey::X},
    {SDL_SCANCODE_Y, HostKey::Y}, {SDL_SCANCODE_Z, HostKey::Z},
    {SDL_SCANCODE_0, HostKey::Digit0}, {SDL_SCANCODE_1, HostKey::Digit1}, {SDL_SCANCODE_2, HostKey::Digit2},
    {SDL_SCANCODE_3, HostKey::Digit3}, {SDL_SCANCODE_4, HostKey::Digit4}, {SDL_SCANCODE_5, HostKey::Digit5},
    {SDL_SCANCODE_6, HostKey::Digit6}, {SDL_SCANCODE_7, HostKey::Digit7}, {SDL_SCANCODE_8, HostKey::Digit8},
    {SDL_SCANCODE_9, HostKey::Digit9},
    {SDL_SCANCODE_MINUS, HostKey::Minus}, {SDL_SCANCODE_EQUALS, HostKey::Equals},
    {SDL_SCANCODE_LEFTBRACKET, HostKey::LeftBracket}, {SDL_SCANCODE_RIGHTBRACKET, HostKey::RightBracket},
    {SDL_SCANCODE_SEMICOLON, HostKey::Semicolon}, {SDL_SCANCODE_APOSTROPHE, HostKey::Apostrophe},
    {SDL_SCANCODE_GRAVE, HostKey::Grave}, {SDL_SCANCODE_BACKSLASH, HostKey::Backslash},
    // The ISO keyboard's extra keys beside Enter and left Shift have no key
    // of their own in the model; they type their layout's characters as the
    // key next to them.
    {SDL_SCANCODE_NONUSHASH, HostKey::Backslash}, {SDL_SCANCODE_NONUSBACKSLASH, HostKey::Backslash},
    {SDL_SCANCODE_COMMA, HostKey::Comma}, {SDL_SCANCODE_PERIOD, HostKey::Period},
    {SDL_SCANCODE_SLASH, HostKey::Slash},
    {SDL_SCANCODE_SPACE, HostKey::Space}, {SDL_SCANCODE_RETURN, HostKey::Enter},
    {SDL_SCANCODE_ESCAPE, HostKey::Esc}, {SDL_SCANCODE_BACKSPACE, HostKey::Backspace},
    {SDL_SCANCODE_TAB, HostKey::Tab},
    {SDL_SCANCODE_UP, HostKey::Up}, {SDL_SCANCODE_DOWN, HostKey::Down},
    {SDL_SCANCODE_LEFT, HostKey::Left}, {SDL_SCANCODE_RIGHT, HostKey::Right},
    {SDL_SCANCODE_HOME, HostKey::Home}, {SDL_SCANCODE_END, HostKey::End},
    {SDL_SCANCODE_PAGEUP, HostKey::PgUp}, {SDL_SCANCODE_PAGEDOWN, HostKey::PgDn},
    {SDL_SCANCODE_INSERT, HostKey::Ins}, {SDL_SCANCODE_DELETE, HostKey::Del},
    {SDL_SCANCODE_F1, HostKey::F1}, {SDL_SCANCODE_F2, HostKey::F2}, {SDL_SCANCODE_F3, HostKey::F3},
    {SDL_SCANCODE_F4, HostKey::F4}, {SDL_SCANCODE_F5, HostKey::F5}, {SDL_SCANCODE_F6, HostKey::F6},
    {SDL_SCANCODE_F7, HostKey::F7}, {SDL_SCANCODE_F8, HostKey::F8}, {SDL_SCANCODE_F9, HostKey::F9},
    {SDL_SCANCODE_F10, HostKey::F10}, {SDL_SCANCODE_F11, HostKey::F11}, {SDL_SCANCODE_F12, HostKey::F12},
    {SDL_SCANCODE_LSHIFT, HostKey::LShift}, {SDL_SCANCODE_RSHIFT, HostKey::RShift},
    {SDL_SCANCODE_LCTRL, HostKey::LCtrl}, {SDL_SCANCODE_RCTRL, HostKey::RCtrl},
    {SDL_SCANCODE_LALT, HostKey::LAlt}, {SDL_SCANCODE_RALT, HostKey::RAlt},
    {SDL_SCANCODE_CAPSLOCK, HostKey::CapsLock}, {SDL_SCANCODE_NUMLOCKCLEAR, HostKey::NumLock},
    {SDL_SCANCODE_SCROLLLOCK, HostKey::ScrollLock}, {SDL_SCANCODE_PAUSE, HostKey::Pause},
    {SDL_SCANCODE_KP_ENTER, HostKey::KpEnter},
    {SDL_SCANCODE_KP_0, HostKey::Kp0}, {SDL_SCANCODE_KP_1, HostKey::Kp1}, {SDL_SCANCODE_KP_2, HostKey::Kp2},
    {SDL_SCANCODE_KP_3, HostKey::Kp3}, {SDL_SCANCODE_KP_4, HostKey::Kp4}, {SDL_SCANCODE_KP_5, HostKey::Kp5},
    {SDL_SCANCODE_KP_6, HostKey::Kp6}, {SDL_SCANCODE_KP_7, HostKey::Kp7}, {SDL_SCANCODE_KP_8, HostKey::Kp8},
    {SDL_SCANCODE_KP_9, HostKey::Kp9}, {SDL_SCANCODE_KP_PERIOD, HostKey::KpPeriod},
    {SDL_SCANCODE_KP_PLUS, HostKey::KpPlus}, {SDL_SCANCODE_KP_MINUS, HostKey::KpMinus},
    {SDL_SCANCODE_KP_MULTIPLY, HostKey::KpMultiply}, {SDL_SCANCODE_KP_DIVIDE, HostKey::KpDivide},
};

// A direct index by scancode. The entries are signed so that -1 can mark a scancode without a key,
// as 0 may be a real HostKey value.
struct ScancodeTable {
    std::array<std::int16_t, SDL_NUM_SCANCODES> key{};
    ScancodeTable() {
        key.fill(-1);
        for (const ScancodeKey& entry : kScancodeKeys) key[entry.scancode] = static_cast<std::int16_t>(entry.key);
    }
};

// Unicode to code page 437, sorted for a binary search.
struct Cp437Reverse {
    // Codes 1 to 255 are held, code c at index c - 1 until the sort. Code 0 has no entry.
    std::array<std::pair<std::uint16_t, std::uint8_t>, 255> entries{};
    Cp437Reverse() {
        for (int code = 1; code < 256; ++code) {
            entries[code - 1] = {kCp437Unicode[code], static_cast<std::uint8_t>(code)};
        }
        // Pairs sort by character and then by code, so if two codes share a character the search
        // finds the lower code.
        std::sort(entries.begin(), entries.end());
    }
    std::optional<std::uint8_t> Find(char32_t cp) const {
        // The comparison uses the captured cp and ignores the searched pair, which is there
        // because lower_bound needs a value. Comparing as char32_t also avoids cutting cp down to
        // 16 bits.
        auto it = std::lower_bound(entries.begin(), entries.end(), std::pair<std::uint16_t, std::uint8_t>{0, 0},
                                   [cp](const auto& e, const auto&) { return e.first < cp; });
        if (it == entries.end() || it->first != cp) return std::nullopt;
        return it->second;
    }
};

}  // namespace

// Decodes the lead byte and its continuation bytes and ignores whatever follows the first
// character. The bytes C3 A9 give 3 from the lead, then (3 << 6) | 29h = E9h, which is é.
std::optional<char32_t> FirstCodePoint(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[0]);
    int length = 0;
    char32_t cp = 0;
    if (lead < 0x80) return lead;
    if ((lead & 0xE0) == 0xC0) { length = 2; cp = lead & 0x1F; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; cp = lead & 0x0F; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; cp = lead & 0x07; }
    else return std::nullopt;
    // A text cut off inside its first character is refused here, before the loop reads past its
    // end.
    if (text.size() < static_cast<std::size_t>(length)) return std::nullopt;
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (next & 0x3F);
    }
    return cp;
}

std::optional<HostKey> HostKeyForSdlScancode(int scancode) {
    static const ScancodeTable table;
    // The range is tested before the table is indexed, so any int may be passed in.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES || table.key[scancode] < 0) return std::nullopt;
    return static_cast<HostKey>(table.key[scancode]);
}

std::optional<std::uint8_t> Cp437FromUtf8(std::string_view text) {
    static const Cp437Reverse reverse;
    const auto cp = FirstCodePoint(text);
    // The table's characters are 16 bits wide and code 0 is not in it, so neither NUL nor a
    // character above FFFFh can have a match.
    if (!cp || *cp == 0 || *cp > 0xFFFF) return std::nullopt;
    return reverse.Find(*cp);
}

LayoutKey KeyInput::KeyLetter(const KeyPressDetails& details) {
    LayoutKey layout;
    if (details.keyCode) {
        // A known key code without a letter a to z still sets letterKnown. That keeps "no letter
        // on this key" apart from "layout not known".
        layout.letterKnown = true;
        if (*details.keyCode >= 'a' && *details.keyCode <= 'z') layout.letter = static_cast<char>(*details.keyCode);
    }
    return layout;
}

bool KeyInput::TypedWithoutAlt(HostKey key, const KeyPressDetails& details, char32_t typed) {
    // Capitals of ASCII and Latin-1 letters, for Shift or Caps Lock.
    auto upper = [](char32_t c) -> char32_t {
        if (c >= 'a' && c <= 'z') return c - 32;
        // Latin-1 capitals lie 32 below their small letters, so é (E9h) becomes É (C9h). F7h is
        // the division sign, not a letter, and stays as it is.
        if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
        return c;
    };
    if (details.keyCode && *details.keyCode != 0 &&
        (typed == *details.keyCode || typed == upper(*details.keyCode))) {
        return true;
    }
    // Last resort, also when the key code is unknown: the text counts as the key's own if it is
    // the US character at that position.
    return typed == UsCharacter(key, details.shift);
}

KeyInput::Result KeyInput::KeyDown(HostKey key, bool repeat, bool alt, bool ctrl, const KeyPressDetails& details) {
    // An earlier press still waiting for its text must enter the queue before anything this key
    // adds.
    Flush();
    // Once taken, Enter stays taken for its repeats, even if Alt has been let go. A repeat alone
    // cannot start it, so pressing Alt while Enter is already held does not toggle.
    if (keepAltEnter && key == HostKey::Enter && (enterTaken_ || (!repeat && alt))) {
        // Alt+Enter belongs to the window; its Enter never reaches the editor.
        const bool first = !enterTaken_;
        // Returning before down_ is set means no release is sent for this Enter either. Its
        // repeats answer Queued although nothing is queued.
        enterTaken_ = true;
        return first ? Result::ToggleFullscreen : Result::Queued;
    }
    down_[static_cast<int>(key)] = true;
    // See docs/deliberate.md, F7.
    const bool altGrPossible = alt && (details.rightAlt || ctrl);
    // Only a press that may bring a character waits. Plain Q waits, and so does Q with the right
    // Alt or with Ctrl and Alt. Ctrl+Q and left Alt+Q are queued at once with the layout's letter.
    if (TakesLayoutCharacter(key) && ((!ctrl && !alt) || altGrPossible)) {
        pending_ = Pending{key, repeat, alt, details};
    } else {
        queue_.push_back({key, true, repeat, TakesLayoutCharacter(key) ? KeyLetter(details) : LayoutKey{}});
    }
    return Result::Queued;
}

// Completes the waiting press. With Alt held, the character is set only if the text differs from
// the key's own: an @ from right Alt on a key with code q is kept, while a plain q leaves an Alt
// combination. A second text for the same press is ignored, as nothing waits any more.
void KeyInput::Text(std::string_view utf8) {
    if (!pending_) return;  // text without a key press of its own (an input method)
    LayoutKey layout = KeyLetter(pending_->details);
    const auto typed = FirstCodePoint(utf8);
    if (!pending_->alt || (typed && !TypedWithoutAlt(pending_->key, pending_->details, *typed))) {
        layout.character = Cp437FromUtf8(utf8);
        // The dead key's own accent, typed twice or before a blank, is no
        // character of the code page: the key types nothing.
        if (!layout.character && pending_->details.keyCode == char32_t{0}) layout.typedNothing = true;
    }
    queue_.push_back({pending_->key, true, pending_->repeat, layout});
    pending_.reset();
}

// Does nothing when no press waits, so it can be called freely. A key code that is unknown does
// not compare equal to 0 and is therefore not taken for a dead key.
void KeyInput::Flush() {
    if (!pending_) return;
    LayoutKey layout = KeyLetter(pending_->details);
    // A key with no character on it that sent no text is a dead key.
    if (!pending_->alt && pending_->details.keyCode == char32_t{0}) layout.typedNothing = true;
    queue_.push_back({pending_->key, true, pending_->repeat, layout});
    pending_.reset();
}

void KeyInput::KeyUp(HostKey key) {
    // Puts a waiting press in the queue ahead of its own release.
    Flush();
    if (key == HostKey::Enter && enterTaken_) {
        enterTaken_ = false;
        return;
    }
    // A key already sent up (when the window lost the keyboard) sends
    // nothing more.
    if (!down_[static_cast<int>(key)]) return;
    down_[static_cast<int>(key)] = false;
    queue_.push_back({key, false, false, LayoutKey{}});
}

void KeyInput::ReleaseAll() {
    Flush();
    // The release of a taken Enter may not arrive once the keyboard is lost. Left set, the flag
    // would swallow the next Enter. If the release does come later, down_ is false and nothing is
    // sent.
    enterTaken_ = false;
    for (int k = 0; k < kHostKeyCount; ++k) {
        if (down_[k]) KeyUp(static_cast<HostKey>(k));
    }
}

void KeyInput::Send(const Transition& t) {
    // The listener hears of the transition before the keyboard model changes.
    if (onSend) onSend(t.key, t.down, t.layout);
    if (t.down) {
        HostKeyDown(t.key, t.repeat, t.layout);
    } else {
        HostKeyUp(t.key);
    }
}

void KeyInput::Deliver() {
    // The count stops at kAsksPerTransition, so after a quiet spell the next transition goes out
    // at the first ask. After a delivery it restarts at 0: with a value of 3, the next two asks
    // deliver nothing and the third does.
    if (asksSinceDelivery_ < kAsksPerTransition) ++asksSinceDelivery_;
    if (queue_.empty() || asksSinceDelivery_ < kAsksPerTransition) return;
    Send(queue_.front());
    queue_.pop_front();
    asksSinceDelivery_ = 0;
}

void KeyInput::DeliverAll() {
    // Without this, a press still waiting for its text would stay behind and reach the keyboard
    // after the others.
    Flush();
    while (!queue_.empty()) {
        Send(queue_.front());
        queue_.pop_front();
    }
    // Lets the next transition go out at the next ask instead of waiting behind those just sent.
    asksSinceDelivery_ = kAsksPerTransition;
}

}  // namespace tilepad
