// The desktop host: an SDL2 window showing the picture, the keyboard, the
// beep. Only platform/ sees SDL; the rest knows it as a Host.
#pragma once

#include <memory>
#include <string>

#include "console/host.h"

namespace tilepad {

// The window host, or nothing with the reason when it cannot start.
std::unique_ptr<Host> CreateWindowHost(std::string& error);

}  // namespace tilepad
