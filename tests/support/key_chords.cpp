/*
 * Wraps one tap in the press and release of a modifier, so scripts can be joined without a
 * modifier staying down.
 */
#include "support/key_chords.h"

namespace tilepad::testing {

std::string Ctrl(const std::string& key) { return "press LCtrl\ntap " + key + "\nrelease LCtrl\n"; }
std::string Alt(const std::string& key) { return "press LAlt\ntap " + key + "\nrelease LAlt\n"; }
std::string Shift(const std::string& key) { return "press LShift\ntap " + key + "\nrelease LShift\n"; }

}  // namespace tilepad::testing
