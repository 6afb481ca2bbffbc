// The names files brought into the page take (platform/web/imports.js): the
// editor's own 8.3 rule (files/file_names.h), so a file is stored under the
// name the editor on any host would give it. Called directly as
// Module._tilepad_import_name (ccall would wait for the sleeping editor); it
// only reads its argument. See docs/deliberate.md, W12.
#include <emscripten.h>

#include <cstring>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "console/cp437.h"
#include "files/file_names.h"
#include "platform/shared/screen_text.h"

namespace {

// The host name's characters in code page 437: nothing when one is not
// valid UTF-8 or has no code there (the rule counts and judges codes).
std::optional<std::string> Cp437FromHostName(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > utf8.size()) return std::nullopt;
        char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (next & 0x3F);
        }
        i += length;
        int code = -1;
        for (int c = 1; c < 256 && code < 0; ++c) {
            if (tilepad::kCp437Unicode[c] == cp || (c < 0x80 && static_cast<char32_t>(c) == cp)) code = c;
        }
        if (code < 0) return std::nullopt;
        out += static_cast<char>(code);
    }
    return out;
}

std::string HostNameFromCp437(std::string_view codes) {
    std::string out;
    for (unsigned char c : codes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += tilepad::Cp437ToUtf8(c);
        }
    }
    return out;
}

// One part (a file or a folder of a picked folder) by the rule: the part
// before the first dot cut to 8 characters, an extension of at most 3 kept;
// empty when the rule refuses it.
std::string ImportName(std::string_view hostName) {
    const std::optional<std::string> codes = Cp437FromHostName(hostName);
    if (!codes || codes->empty()) return {};
    const std::size_t dot = codes->find('.');
    std::string stem = codes->substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : codes->substr(dot + 1);
    // A longer extension is another kind of file, not one cut short.
    if (extension.size() > 3 || (dot != std::string::npos && extension.empty())) return {};
    if (stem.size() > 8) stem.resize(8);
    // Separators would make it a path of several parts.
    const std::string shaped = extension.empty() ? stem : stem + "." + extension;
    if (shaped.find_first_of("\\/") != std::string::npos) return {};
    try {
        const tilepad::FileName name = tilepad::ApplyNameRules(shaped, std::source_location::current());
        if (name.parts.size() != 1 || name.climbs != 0 || name.fromRoot) return {};
        return HostNameFromCp437(name.parts.front());
    } catch (const tilepad::ServiceError&) {
        return {};
    }
}

char argument[1024];

}  // namespace

extern "C" {

// Where the page writes the name to judge (UTF-8, NUL-terminated).
EMSCRIPTEN_KEEPALIVE char* tilepad_name_argument() { return argument; }
EMSCRIPTEN_KEEPALIVE int tilepad_name_argument_size() { return sizeof argument; }

// The name the editor gives the part in tilepad_name_argument, as UTF-8 (a
// JavaScript string then); "" when the rule refuses it.
EMSCRIPTEN_KEEPALIVE const char* tilepad_import_name() {
    static std::string result;
    argument[sizeof argument - 1] = '\0';
    result = ImportName(argument);
    return result.c_str();
}

}
