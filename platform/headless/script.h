// Key scripts for the headless host: one command per line (press, release,
// tap, type, idle), each line one keyboard ask of the editor. A press (or
// tap) may say what the keyboard layout made of it, as a recording on any
// layout does: "press q char 64" (the key typed code page 437 character 64),
// "press = char none" (a dead key: nothing typed), "press y letter z" (Ctrl
// with the key gives the letter z's code), "letter none" (no letter there).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard.h"

namespace tilepad {

struct ScriptStep {
    enum Kind : std::uint8_t { Press, Release, Idle };
    ScriptStep() = default;
    ScriptStep(Kind k, HostKey key_, std::uint64_t idle = 0, const LayoutKey& layout_ = {})
        : kind(k), key(key_), idleLines(idle), layout(layout_) {}

    Kind kind = Idle;
    HostKey key = HostKey::A;
    std::uint64_t idleLines = 0;  // for Idle: how many lines send nothing
    LayoutKey layout;             // for Press: what the layout made of it
};

// The words after the key name of a press that give its layout, "" when
// the layout adds nothing to what the key does on a US layout.
std::string LayoutWords(HostKey key, const LayoutKey& layout);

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
