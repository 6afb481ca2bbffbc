// Browser key positions (KeyboardEvent.code) to the PC keys of the console's
// keyboard model. Plain C++, so the table is tested on the desktop too.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "console/keyboard.h"
#include "platform/shared/key_queue.h"

namespace tilepad {

// The PC key at a browser key position; nothing for keys the PC keyboard of
// the editor does not have (and for "Unidentified").
std::optional<HostKey> HostKeyForDomCode(std::string_view code);

// What a browser's key press tells of the user's layout, in the terms of the
// window's key model (SDL's key code: the key's own, unshifted character, 0
// for a dead key). The browser names a dead key "Dead" but sends the accent
// itself as the key's character when it is typed twice or before a blank, so
// a position once seen dead stays dead. See docs/deliberate.md, W8.
class DomKeyLayout {
public:
    // text: the one character of KeyboardEvent.key ("" for names such as
    // "Enter"); dead: the key was "Dead"; alt: Alt or AltGr is held, so the
    // character is the modifier's and not the key's own.
    KeyPressDetails Details(HostKey key, std::string_view text, bool dead, bool shift, bool alt);

private:
    std::array<bool, kHostKeyCount> dead_{};
};

}  // namespace tilepad
