// SDL's key positions (scancodes, USB HID usage numbers) to the PC keys of
// the keyboard model. Only the window sees SDL's codes; the key queue takes
// HostKey.
#pragma once

#include <optional>

#include "console/keyboard.h"

namespace tilepad {

// The PC key at an SDL scancode's position; nothing for keys the PC
// keyboard of the editor does not have.
std::optional<HostKey> HostKeyForSdlScancode(int scancode);

}  // namespace tilepad
