#include "platform/headless/script.h"

#include <charconv>

#include "platform/shared/key_queue.h"

namespace tilepad {

namespace {

void AppendTap(HostKey key, std::vector<ScriptStep>& steps) {
    steps.push_back({ScriptStep::Press, key, 0});
    steps.push_back({ScriptStep::Release, key, 0});
}

// See docs/deliberate.md, T1.
// A tap of Space or F1, the keys the main loop knows by their scan code
// alone, as the window hands a quick one over: the press stays the last
// scan code for a whole pass before the release follows, so the pass's scan
// code tests see it wherever in the pass the press lands. Other keys reach
// the editor through the key buffer, and their tap stays a press and a
// release on two lines, which old scripts count on.
void AppendScriptTap(HostKey key, const LayoutKey& layout, std::vector<ScriptStep>& steps) {
    steps.push_back({ScriptStep::Press, key, 0, layout});
    if (key == HostKey::Space || key == HostKey::F1) {
        steps.push_back({ScriptStep::Idle, key, KeyQueue::kAsksPerTransition - 1});
    }
    steps.push_back({ScriptStep::Release, key, 0});
}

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

// The US letter at a key's position, 0 for none.
char UsLetter(HostKey key) {
    const std::uint8_t c = UsCharacter(key, false);
    return c >= 'a' && c <= 'z' ? static_cast<char>(c) : 0;
}

// Parses "char N|none" and "letter L|none" pairs after a key name. See
// docs/deliberate.md, F8.
bool ParseLayoutWords(HostKey key, std::string_view words, LayoutKey& layout, std::string& why) {
    bool sawChar = false, sawLetter = false;
    while (!words.empty()) {
        const auto space = words.find(' ');
        const std::string_view name = words.substr(0, space);
        if (space == std::string_view::npos) {
            why = "\"" + std::string(name) + "\" needs a value";
            return false;
        }
        words.remove_prefix(space + 1);
        const auto end = words.find(' ');
        const std::string_view value = words.substr(0, end);
        words = end == std::string_view::npos ? std::string_view() : words.substr(end + 1);
        if (name == "char" && !sawChar) {
            sawChar = true;
            if (value == "none") {
                layout.typedNothing = true;
                continue;
            }
            unsigned code = 0;
            auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), code);
            if (value.empty() || ec != std::errc() || ptr != value.data() + value.size() || code > 255) {
                why = "char needs a code 0 to 255 or none";
                return false;
            }
            layout.character = static_cast<std::uint8_t>(code);
        } else if (name == "letter" && !sawLetter) {
            sawLetter = true;
            layout.letterKnown = true;
            if (value == "none") continue;
            if (value.size() != 1 || value[0] < 'a' || value[0] > 'z') {
                why = "letter needs a to z or none";
                return false;
            }
            layout.letter = value[0];
        } else {
            why = "unexpected \"" + std::string(name) + "\"";
            return false;
        }
    }
    if (!TakesLayoutCharacter(key) && (sawChar || sawLetter)) {
        why = std::string(HostKeyName(key)) + " types no layout character";
        return false;
    }
    return true;
}

}  // namespace

std::string LayoutWords(HostKey key, const LayoutKey& layout) {
    std::string words;
    if (layout.typedNothing) {
        words += " char none";
    } else if (layout.character) {
        words += " char " + std::to_string(*layout.character);
    }
    // A letter where the US layout has it changes nothing.
    if (layout.letterKnown && layout.letter != UsLetter(key)) {
        words += layout.letter ? std::string(" letter ") + layout.letter : std::string(" letter none");
    }
    return words;
}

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
            if (argument.empty() || ec != std::errc() || ptr != argument.data() + argument.size()) {
                return fail("idle needs a whole number");
            }
            if (count > 0) script.steps.push_back({ScriptStep::Idle, HostKey::A, count});
            continue;
        }
        if (command != "press" && command != "release" && command != "tap") {
            return fail("unknown command \"" + std::string(command) + "\"");
        }
        const auto keyEnd = argument.find(' ');
        const std::string_view keyName = argument.substr(0, keyEnd);
        const std::string_view words = keyEnd == std::string_view::npos ? std::string_view() : argument.substr(keyEnd + 1);
        auto key = HostKeyFromName(keyName);
        // The key named " " does not exist; "\\" and the like are one word.
        if (!key) return fail("unknown key \"" + std::string(argument) + "\"");
        LayoutKey layout;
        if (!words.empty()) {
            std::string why;
            if (command == "release") return fail("release takes no layout");
            if (!ParseLayoutWords(*key, words, layout, why)) return fail(why);
        }
        if (command == "tap") {
            AppendScriptTap(*key, layout, script.steps);
        } else {
            script.steps.push_back({command == "press" ? ScriptStep::Press : ScriptStep::Release, *key, 0, layout});
        }
    }
    return script;
}

}  // namespace tilepad
