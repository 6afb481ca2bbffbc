// Browser key positions (KeyboardEvent.code) to the PC keys of the console's
// keyboard model. Plain C++, so the table is tested on the desktop too.
#pragma once

#include <optional>
#include <string_view>

#include "console/keyboard.h"

namespace tilepad {

// The PC key at a browser key position; nothing for keys the PC keyboard of
// the editor does not have (and for "Unidentified").
std::optional<HostKey> HostKeyForDomCode(std::string_view code);

}  // namespace tilepad
