#include "console/line_input.h"

#include <optional>

#include "console/line_editor.h"
#include "console/screen.h"

namespace tilepad {

namespace {

void WriteCharacters(std::string_view text) {
    for (char c : text) WriteCharacter(static_cast<std::uint8_t>(c));
}

// The one text item of a typed line: a quoted text (to the closing quote or
// the end of the line) or everything up to a comma without its trailing
// blanks. Nothing when more than one item is there.
std::optional<std::string> TakeTextItem(std::string_view line) {
    std::size_t at = line.find_first_not_of(" \t\n");
    if (at == std::string_view::npos) return std::string();
    if (line[at] == '"') {
        const std::size_t close = line.find('"', at + 1);
        if (close == std::string_view::npos) return std::string(line.substr(at + 1));
        std::string item(line.substr(at + 1, close - at - 1));
        const std::size_t rest = line.find_first_not_of(' ', close + 1);
        if (rest != std::string_view::npos) return std::nullopt;
        return item;
    }
    const std::size_t comma = line.find(',', at);
    if (comma != std::string_view::npos) return std::nullopt;
    std::string_view item = line.substr(at);
    item.remove_suffix(item.size() - (item.find_last_not_of(' ') + 1));
    return std::string(item);
}

}  // namespace

std::string PromptLine(std::string_view prompt, const std::source_location&) {
    // See docs/deliberate.md, C13.
    // The mode the user chose stays for the retyped line.
    bool insertMode = false;
    for (;;) {
        WriteCharacters(prompt);
        const std::string line = EditLine(insertMode);
        if (auto item = TakeTextItem(line)) return *item;
        LineEnd();
        WriteCharacters("Redo from start");
        LineEnd();
    }
}

}  // namespace tilepad
