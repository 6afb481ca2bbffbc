// Keys from SDL to the console's keyboard model: key positions (SDL
// scancodes) to HostKey, the user's layout character from the text input
// that follows a key press, Alt+Enter kept for the window, and no key left
// held when the window loses the keyboard.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/keyboard.h"

namespace tilepad {

// The PC key at an SDL scancode's position; nothing for keys the PC
// keyboard of the editor does not have.
std::optional<HostKey> HostKeyForSdlScancode(int scancode);

// Keys whose character depends on the keyboard layout: letters, digits and
// punctuation.
bool TakesLayoutCharacter(HostKey key);

// The code page 437 code of the first character of a UTF-8 text; nothing
// when the character is not in code page 437 or the text is empty or broken.
std::optional<std::uint8_t> Cp437FromUtf8(std::string_view text);

// Feeds the console's keyboard (HostKeyDown / HostKeyUp) in the order the
// events came. A layout key's press waits for the text event that SDL sends
// right after it, so that the key event carries the layout's character;
// anything else arriving first, or the end of a batch of events (Flush),
// sends it without one and the keyboard model's own table decides.
class KeyInput {
public:
    enum class Result { Delivered, ToggleFullscreen };

    Result KeyDown(HostKey key, bool repeat);
    void Text(std::string_view utf8);
    void KeyUp(HostKey key);
    // Sends a press still waiting for its text.
    void Flush();
    // The window lost the keyboard: whatever the model still holds goes up.
    void ReleaseAll();

private:
    struct Pending {
        HostKey key;
        bool repeat;
    };
    std::optional<Pending> pending_;
    bool enterTaken_ = false;  // the Enter of Alt+Enter, kept from the editor until it goes up
};

}  // namespace tilepad
