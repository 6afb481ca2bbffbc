// Key scripts for the headless host: one command per line (press, release,
// tap, type, idle), each line one keyboard ask of the editor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard.h"

namespace tilepad {

struct ScriptStep {
    enum Kind : std::uint8_t { Press, Release, Idle } kind = Idle;
    HostKey key = HostKey::A;
    std::uint64_t idleLines = 0;  // for Idle: how many lines send nothing
};

struct Script {
    std::vector<ScriptStep> steps;
};

// Parses a script; on a bad line returns nothing and says why in error
// ("line N: ...").
std::optional<Script> ParseScript(std::string_view text, std::string& error);

// The steps that type text on a US layout: taps, with LShift around a
// character that needs it. False when a character cannot be typed.
bool AppendTyping(std::string_view text, std::vector<ScriptStep>& steps);

}  // namespace tilepad
