// The key queue every host feeds: key positions (HostKey) with what the
// user's layout made of them, turned into key transitions for the console's
// keyboard model and handed over at the pace of the editor's keyboard asks;
// the layout character from the text that follows a press, Alt+Enter kept
// for a window's full screen, and no key left held when the host loses the
// keyboard. Each host turns its own events into these calls (the window's
// SDL scancodes: platform/window/sdl_scancodes.h).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>

#include "console/keyboard.h"

namespace tilepad {

struct Console;

// The first character (code point) of a UTF-8 text; nothing when the text
// is empty or broken.
std::optional<char32_t> FirstCodePoint(std::string_view text);

// The code page 437 code of the first character of a UTF-8 text; nothing
// when the character is not in code page 437 or the text is empty or broken.
std::optional<std::uint8_t> Cp437FromUtf8(std::string_view text);

// What a host tells of a key press besides its position.
struct KeyPressDetails {
    // The character (code point) the layout puts on the key, unshifted; 0
    // when it puts none there (a dead key); nothing when not known.
    std::optional<char32_t> keyCharacter;
    bool rightAlt = false;  // the right Alt is held: AltGr on many layouts
    bool shift = false;
};

// Turns a host's key events into key transitions for the keyboard of the
// Console it is handed, in the order they came. A layout key's press waits
// for the text event that the host sends right after it, so that the key
// event carries the layout's character; anything else arriving first, or the
// end of a batch of events (Flush), sends it without one and the keyboard
// model's own table decides; a dead key (no character on the key, no text)
// types nothing.
//
// Hosts report AltGr as the right Alt and then send the layout's text. With
// the right Alt held, or Ctrl and Alt, a text that is not what the key types
// without Alt is the layout's character; otherwise, and always with only the
// left Alt, the key is an Alt combination. Ctrl with a key carries the letter
// the layout puts on it (keyCharacter), so Ctrl letters follow the layout.
//
// The transitions are handed over one at a time, each staying the keyboard's
// last byte for kAsksPerTransition keyboard asks, one whole pass of the main
// loop: a press and its release that arrive together (a quick tap, a burst
// after a busy moment) are still each seen by every scan code test, as they
// are on a PC whose editor reads port 60h many times during a key press.
class KeyQueue {
public:
    // See docs/deliberate.md, C9.
    static constexpr int kAsksPerTransition = 3;

    enum class Result { Queued, ToggleFullscreen };

    // Alt+Enter toggles the window's full screen and never reaches the
    // editor; a host without a full screen passes it on.
    bool keepAltEnter = true;
    // Keyboard asks each transition stays the keyboard's last byte. A key
    // script paces its own transitions (one script line per ask), so the
    // headless host hands each over at the ask of its line.
    // See docs/deliberate.md, H3.
    int asksPerTransition = kAsksPerTransition;

    // alt and ctrl: whether the host holds them now (its own modifier state).
    Result KeyDown(HostKey key, bool repeat, bool alt, bool ctrl, const KeyPressDetails& details = {});
    void Text(std::string_view utf8);
    void KeyUp(HostKey key);
    // Sends a press still waiting for its text.
    void Flush();
    // The host lost the keyboard: every key still down goes up.
    void ReleaseAll();
    // A transition as a key script or a recording holds it: the layout
    // already worked out (what onSend told), a release passed on whether
    // or not the key is down, as the keyboard model takes it.
    void Scripted(HostKey key, bool down, bool repeat, const LayoutKey& layout = {});

    // Once per keyboard ask: the next transition into the console's
    // keyboard, when the one before has been there long enough. A press
    // that finds the key buffer full beeps through the console's host.
    void Deliver(Console& screen);
    // Everything waiting, at once (a pause whose keys are thrown away).
    void DeliverAll(Console& screen);
    bool Waiting() const { return !queue_.empty() || pending_.has_value(); }

    // Told of every transition as it reaches the keyboard (with what the
    // layout made of a press).
    std::function<void(HostKey, bool down, const LayoutKey& layout)> onSend;

private:
    struct Transition {
        HostKey key;
        bool down;
        bool repeat;
        LayoutKey layout;
    };
    struct Pending {
        HostKey key;
        bool repeat;
        bool alt;
        KeyPressDetails details;
    };
    // The layout's letter for Ctrl, from the key code.
    static LayoutKey KeyLetter(const KeyPressDetails& details);
    // Whether a text typed with Alt held is only the key's own character.
    static bool TypedWithoutAlt(HostKey key, const KeyPressDetails& details, char32_t typed);
    void Send(Console& screen, const Transition& t);

    std::optional<Pending> pending_;
    std::deque<Transition> queue_;
    std::array<bool, kHostKeyCount> down_{};
    int asksSinceDelivery_ = kAsksPerTransition;
    bool enterTaken_ = false;  // the Enter of Alt+Enter, kept from the editor until it goes up
};

}  // namespace tilepad
