/*
 * Collects key events into one ordered queue and passes them to the console's keyboard at a set
 * pace. A press that may bring text is held in pending_ until Text completes it or Flush sends it
 * without; the calls that add another key event flush first, which keeps the order. down_ records
 * which keys the editor has been told are held, so that each can be released once. Deliver sends
 * at most one transition per ask, DeliverAll everything, both through Send.
 */
#include "platform/shared/key_queue.h"

#include <algorithm>
#include <array>

#include "console/cp437.h"
#include "console/screen.h"

namespace tilepad {

namespace {

// Unicode to code page 437, sorted for a binary search.
struct Cp437Reverse {
    // Code 0 has no entry, so code c starts at index c - 1. Pairs sort by code point and then by
    // code: should two codes share a code point, Find gives the lower.
    std::array<std::pair<std::uint16_t, std::uint8_t>, 255> entries{};
    Cp437Reverse() {
        for (int code = 1; code < 256; ++code) {
            entries[code - 1] = {kCp437Unicode[code], static_cast<std::uint8_t>(code)};
        }
        std::sort(entries.begin(), entries.end());
    }
    std::optional<std::uint8_t> Find(char32_t cp) const {
        // The comparison looks only at cp; the {0, 0} pair is there because lower_bound wants a
        // value.
        auto it = std::lower_bound(entries.begin(), entries.end(), std::pair<std::uint16_t, std::uint8_t>{0, 0},
                                   [cp](const auto& e, const auto&) { return e.first < cp; });
        if (it == entries.end() || it->first != cp) return std::nullopt;
        return it->second;
    }
};

}  // namespace

std::optional<char32_t> FirstCodePoint(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[0]);
    int length = 0;
    char32_t cp = 0;
    if (lead < 0x80) return lead;
    // The lead byte gives the length and the top bits, and each further byte adds six: C3 A9
    // starts with 3, and 3 << 6 | 0x29 is 0xE9, "é". A text shorter than its lead byte promises
    // gives nothing.
    if ((lead & 0xE0) == 0xC0) { length = 2; cp = lead & 0x1F; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; cp = lead & 0x0F; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; cp = lead & 0x07; }
    else return std::nullopt;
    if (text.size() < static_cast<std::size_t>(length)) return std::nullopt;
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (next & 0x3F);
    }
    return cp;
}

std::optional<std::uint8_t> Cp437FromUtf8(std::string_view text) {
    static const Cp437Reverse reverse;
    const auto cp = FirstCodePoint(text);
    if (!cp || *cp == 0 || *cp > 0xFFFF) return std::nullopt;
    return reverse.Find(*cp);
}

LayoutKey KeyQueue::KeyLetter(const KeyPressDetails& details) {
    LayoutKey layout;
    if (details.keyCharacter) {
        // Known with no letter (a digit, "é", a dead key's 0) is kept apart from not known at all.
        layout.letterKnown = true;
        if (*details.keyCharacter >= 'a' && *details.keyCharacter <= 'z') layout.letter = static_cast<char>(*details.keyCharacter);
    }
    return layout;
}

bool KeyQueue::TypedWithoutAlt(HostKey key, const KeyPressDetails& details, char32_t typed) {
    // Capitals of ASCII and Latin-1 letters, for Shift or Caps Lock.
    auto upper = [](char32_t c) -> char32_t {
        if (c >= 'a' && c <= 'z') return c - 32;
        // 0xF7 is the division sign; 32 below it is the multiplication sign, not its capital.
        if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
        return c;
    };
    // The capital is accepted whatever details.shift says, since Caps Lock is not among the
    // details.
    if (details.keyCharacter && *details.keyCharacter != 0 &&
        (typed == *details.keyCharacter || typed == upper(*details.keyCharacter))) {
        return true;
    }
    return typed == UsCharacter(key, details.shift);
}

KeyQueue::Result KeyQueue::KeyDown(HostKey key, bool repeat, bool alt, bool ctrl, const KeyPressDetails& details) {
    Flush();
    // Once taken, Enter stays taken until it goes up, even if Alt is let go first; its repeats
    // return Queued though nothing is queued. An Enter already held when Alt comes down only
    // repeats, so it is not taken.
    if (keepAltEnter && key == HostKey::Enter && (enterTaken_ || (!repeat && alt))) {
        // Alt+Enter belongs to the window; its Enter never reaches the editor.
        const bool first = !enterTaken_;
        enterTaken_ = true;
        return first ? Result::ToggleFullscreen : Result::Queued;
    }
    down_[static_cast<int>(key)] = true;
    // See docs/deliberate.md, F7.
    const bool altGrPossible = alt && (details.rightAlt || ctrl);
    // Ctrl+C or left Alt+Q expects no text and is queued at once with its letter. Right Alt, or
    // Ctrl with Alt, may be AltGr, so the press waits for Text to decide.
    if (TakesLayoutCharacter(key) && ((!ctrl && !alt) || altGrPossible)) {
        pending_ = Pending{key, repeat, alt, details};
    } else {
        queue_.push_back({key, true, repeat, TakesLayoutCharacter(key) ? KeyLetter(details) : LayoutKey{}});
    }
    return Result::Queued;
}

void KeyQueue::Text(std::string_view utf8) {
    if (!pending_) return;  // text without a key press of its own (an input method)
    LayoutKey layout = KeyLetter(pending_->details);
    const auto typed = FirstCodePoint(utf8);
    // Where AltGr+Q types "@", the text differs from the key's own "q" and becomes the character.
    // If the text is "q", no character is set and the press stays an Alt combination.
    if (!pending_->alt || (typed && !TypedWithoutAlt(pending_->key, pending_->details, *typed))) {
        layout.character = Cp437FromUtf8(utf8);
        // The dead key's own accent, typed twice or before a blank, is no
        // character of the code page: the key types nothing.
        if (!layout.character && pending_->details.keyCharacter == char32_t{0}) layout.typedNothing = true;
    }
    queue_.push_back({pending_->key, true, pending_->repeat, layout});
    pending_.reset();
}

// Does nothing when no press waits, so it may be called at any time. With Alt held even a dead key
// is not marked as typing nothing, since it may be an Alt combination.
void KeyQueue::Flush() {
    if (!pending_) return;
    LayoutKey layout = KeyLetter(pending_->details);
    // A key with no character on it that sent no text is a dead key.
    if (!pending_->alt && pending_->details.keyCharacter == char32_t{0}) layout.typedNothing = true;
    queue_.push_back({pending_->key, true, pending_->repeat, layout});
    pending_.reset();
}

void KeyQueue::KeyUp(HostKey key) {
    Flush();
    // The editor never saw this Enter go down, so its release is kept back too.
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

void KeyQueue::ReleaseAll() {
    Flush();
    // Cleared before the loop, as KeyUp would otherwise swallow the release of an Enter marked as
    // down.
    enterTaken_ = false;
    for (int k = 0; k < kHostKeyCount; ++k) {
        if (down_[k]) KeyUp(static_cast<HostKey>(k));
    }
}

// Goes past the wait for text and the Alt+Enter rule, but still records the key in down_, so
// ReleaseAll covers scripted keys too.
void KeyQueue::Scripted(HostKey key, bool down, bool repeat, const LayoutKey& layout) {
    Flush();
    down_[static_cast<int>(key)] = down;
    queue_.push_back({key, down, repeat, layout});
}

void KeyQueue::Send(Console& screen, const Transition& t) {
    // Told before the keyboard acts, so a press that then finds no room is reported as well.
    if (onSend) onSend(t.key, t.down, t.layout);
    if (t.down) {
        if (!screen.keyboard.Press(t.key, t.repeat, t.layout) && screen.host) screen.host->Beep();
    } else {
        screen.keyboard.Release(t.key);
    }
}

void KeyQueue::Deliver(Console& screen) {
    // With 3 asks per transition, keys waiting together go out at asks 1, 4, 7. The count stops at
    // the limit, so after a quiet spell the next key goes out at the first ask.
    if (asksSinceDelivery_ < asksPerTransition) ++asksSinceDelivery_;
    if (queue_.empty() || asksSinceDelivery_ < asksPerTransition) return;
    Send(screen, queue_.front());
    queue_.pop_front();
    asksSinceDelivery_ = 0;
}

void KeyQueue::DeliverAll(Console& screen) {
    Flush();
    while (!queue_.empty()) {
        Send(screen, queue_.front());
        queue_.pop_front();
    }
    // Leaves the count full, so the next Deliver may send at once.
    asksSinceDelivery_ = asksPerTransition;
}

}  // namespace tilepad
