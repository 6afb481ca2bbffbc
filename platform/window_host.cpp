/*
 * Starts nothing: sets error and returns null on every call.
 */
#include "platform/window_host.h"

namespace tilepad {

std::unique_ptr<Host> CreateWindowHost(std::string& error) {
    error = "no window host yet";
    return nullptr;
}

}  // namespace tilepad
