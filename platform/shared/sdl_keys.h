// Keys from SDL to the console's keyboard model: key positions (SDL
// scancodes) to HostKey, the user's layout character from the text input
// that follows a key press, Alt+Enter kept for the window, and no key left
// held when the window loses the keyboard.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>

#include "console/keyboard.h"

namespace tilepad {

// The PC key at an SDL scancode's position; nothing for keys the PC
// keyboard of the editor does not have.
std::optional<HostKey> HostKeyForSdlScancode(int scancode);

// The first character (code point) of a UTF-8 text; nothing when the text
// is empty or broken.
std::optional<char32_t> FirstCodePoint(std::string_view text);

// The code page 437 code of the first character of a UTF-8 text; nothing
// when the character is not in code page 437 or the text is empty or broken.
std::optional<std::uint8_t> Cp437FromUtf8(std::string_view text);

// What SDL tells of a key press besides its position.
struct KeyPressDetails {
    // SDL's key code: the character the layout puts on the key (unshifted),
    // 0 when it puts none there (a dead key); nothing when not known.
    std::optional<char32_t> keyCode;
    bool rightAlt = false;  // the right Alt is held: AltGr on many layouts
    bool shift = false;
};

// Turns SDL's key events into key transitions for the console's keyboard
// (HostKeyDown / HostKeyUp), in the order they came. A layout key's press
// waits for the text event that SDL sends right after it, so that the key
// event carries the layout's character; anything else arriving first, or the
// end of a batch of events (Flush), sends it without one and the keyboard
// model's own table decides; a dead key (no character on the key, no text)
// types nothing.
//
// SDL reports AltGr as the right Alt and then sends the layout's text. With
// the right Alt held, or Ctrl and Alt, a text that is not what the key types
// without Alt is the layout's character; otherwise, and always with only the
// left Alt, the key is an Alt combination. Ctrl with a key carries the letter
// the layout puts on it (its key code), so Ctrl letters follow the layout.
//
// The transitions are handed over one at a time, each staying the keyboard's
// last byte for kAsksPerTransition keyboard asks, one whole pass of the main
// loop: a press and its release that arrive together (a quick tap, a burst
// after a busy moment) are still each seen by every scan code test, as they
// are on a PC whose editor reads port 60h many times during a key press.
class KeyInput {
public:
    // See docs/deliberate.md, C9.
    static constexpr int kAsksPerTransition = 3;

    enum class Result { Queued, ToggleFullscreen };

    // Alt+Enter toggles the window's full screen and never reaches the
    // editor; a host without a full screen passes it on.
    bool keepAltEnter = true;

    // alt and ctrl: whether the host holds them now (SDL's modifier state).
    Result KeyDown(HostKey key, bool repeat, bool alt, bool ctrl, const KeyPressDetails& details = {});
    void Text(std::string_view utf8);
    void KeyUp(HostKey key);
    // Sends a press still waiting for its text.
    void Flush();
    // The window lost the keyboard: every key still down goes up.
    void ReleaseAll();

    // Once per keyboard ask: the next transition, when the one before has
    // been there long enough.
    void Deliver();
    // Everything waiting, at once (a pause whose keys are thrown away).
    void DeliverAll();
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
    void Send(const Transition& t);

    std::optional<Pending> pending_;
    std::deque<Transition> queue_;
    std::array<bool, kHostKeyCount> down_{};
    int asksSinceDelivery_ = kAsksPerTransition;
    bool enterTaken_ = false;  // the Enter of Alt+Enter, kept from the editor until it goes up
};

}  // namespace tilepad
