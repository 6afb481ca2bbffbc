/*
 * Turns script text into a flat list of press, release and idle steps. ParseScript takes the text
 * line by line and appends each command's steps in order; tap and type both end in AppendTap, and
 * type first looks up its keys with KeyTyping. One bad line gives up the whole script, so a caller
 * never gets half of one.
 */
#include "platform/script.h"

#include <charconv>

namespace tilepad {

namespace {

void AppendTap(HostKey key, std::vector<ScriptStep>& steps) {
    steps.push_back({ScriptStep::Press, key, 0});
    steps.push_back({ScriptStep::Release, key, 0});
}

// Searches the keys in enum order for one that gives c, trying each without shift before with it;
// the bool says whether LShift is needed. The search relies on the main block standing before
// KpEnter in HostKey.
std::optional<std::pair<HostKey, bool>> KeyTyping(char c) {
    for (int i = 0; i < kHostKeyCount; ++i) {
        const auto key = static_cast<HostKey>(i);
        // Only the main block types text in scripts; the keypad is for keys.
        if (key >= HostKey::KpEnter) break;
        if (key == HostKey::Enter || key == HostKey::Esc || key == HostKey::Backspace || key == HostKey::Tab) {
            continue;
        }
        if (UsCharacter(key, false) == static_cast<std::uint8_t>(c)) return std::make_pair(key, false);
        if (UsCharacter(key, true) == static_cast<std::uint8_t>(c)) return std::make_pair(key, true);
    }
    return std::nullopt;
}

}  // namespace

// On failure the steps of the characters before the bad one stay in steps. "aB" gives six steps: a
// down, a up, LShift down, B down, B up, LShift up.
bool AppendTyping(std::string_view text, std::vector<ScriptStep>& steps) {
    for (char c : text) {
        auto typing = KeyTyping(c);
        if (!typing) return false;
        if (typing->second) steps.push_back({ScriptStep::Press, HostKey::LShift, 0});
        AppendTap(typing->first, steps);
        if (typing->second) steps.push_back({ScriptStep::Release, HostKey::LShift, 0});
    }
    return true;
}

std::optional<Script> ParseScript(std::string_view text, std::string& error) {
    Script script;
    int lineNumber = 0;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its line end; text then becomes empty, which ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos || line.front() == '#') continue;

        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNumber) + ": " + why;
            return std::nullopt;
        };
        auto space = line.find(' ');
        std::string_view command = line.substr(0, space);
        std::string_view argument = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);

        if (command == "type") {
            if (space == std::string_view::npos) return fail("type needs a text");
            if (!AppendTyping(argument, script.steps)) return fail("cannot type \"" + std::string(argument) + "\"");
            continue;
        }
        if (command == "idle") {
            std::uint64_t count = 0;
            auto [ptr, ec] = std::from_chars(argument.data(), argument.data() + argument.size(), count);
            // The number must fill the whole argument: "idle 5x", "idle -1" and a value over 64
            // bits are refused here.
            if (argument.empty() || ec != std::errc() || ptr != argument.data() + argument.size()) {
                return fail("idle needs a whole number");
            }
            // A count of zero adds no step. HostKey::A only fills the field.
            if (count > 0) script.steps.push_back({ScriptStep::Idle, HostKey::A, count});
            continue;
        }
        if (command != "press" && command != "release" && command != "tap") {
            return fail("unknown command \"" + std::string(command) + "\"");
        }
        auto key = HostKeyFromName(argument);
        if (!key) return fail("unknown key \"" + std::string(argument) + "\"");
        if (command == "tap") {
            AppendTap(*key, script.steps);
        } else {
            script.steps.push_back({command == "press" ? ScriptStep::Press : ScriptStep::Release, *key, 0});
        }
    }
    return script;
}

}  // namespace tilepad
