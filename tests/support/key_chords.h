// Key script lines for a key tapped with a modifier held.
#pragma once

#include <string>

namespace tilepad::testing {

std::string Ctrl(const std::string& key);
std::string Alt(const std::string& key);
std::string Shift(const std::string& key);

}  // namespace tilepad::testing
