// What a text terminal sends: the byte sequences of its keys (xterm and
// compatible terminals, tmux, the Linux console, the kitty keyboard
// protocol) and its answers to the host's questions, decoded into key
// events by PC key position and the terminal's replies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard.h"

namespace tilepad {

struct TerminalKeyEvent {
    enum class Action : std::uint8_t { Press, Repeat, Release };

    HostKey key = HostKey::Space;
    Action action = Action::Press;
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
    // What the key typed, as UTF-8 (empty: no text, as with Ctrl or a
    // named key).
    std::string text;
    // The terminal reports this key's release itself (the kitty keyboard
    // protocol); otherwise the host makes one.
    bool releases = false;

    bool operator==(const TerminalKeyEvent&) const = default;
};

// The terminal's answers to the host's questions.
struct TerminalReply {
    enum class Kind : std::uint8_t {
        DeviceAttributes,   // CSI ? ... c: values in `values` (4: sixel)
        KeyboardFlags,      // CSI ? flags u: the kitty keyboard protocol is there
        GraphicsAnswer,     // APC G ... : the kitty graphics protocol answered; ok when it said OK
        WindowPixels,       // CSI 4 ; height ; width t: the text area in pixels
        CellPixels,         // CSI 6 ; height ; width t: one cell in pixels
        FocusOut,           // CSI O: the terminal lost the keyboard
    };
    Kind kind = Kind::DeviceAttributes;
    std::vector<int> values;
    bool ok = false;

    bool operator==(const TerminalReply&) const = default;
};

struct TerminalInput {
    bool isKey = true;
    TerminalKeyEvent key;
    TerminalReply reply;
};

// Decodes the terminal's byte stream. Bytes may arrive in any pieces: a
// sequence cut short waits for the rest. A lone Esc cannot be told from the
// start of a sequence until a moment has passed with nothing more
// (EscapeTimedOut).
class TerminalKeyDecoder {
public:
    void Feed(std::string_view bytes, std::vector<TerminalInput>& out);
    // A lone Esc (or an Alt prefix) waits for what may follow it.
    bool EscapeWaiting() const { return buffer_ == "\x1b"; }
    // Nothing followed the Esc: it is the Esc key.
    void EscapeTimedOut(std::vector<TerminalInput>& out);

private:
    // Decodes one item from the start of the buffer: the bytes it used, 0
    // when the item is not complete yet.
    std::size_t DecodeOne(std::string_view bytes, std::vector<TerminalInput>& out);
    std::string buffer_;
};

// The PC key position that types this ASCII character on a US keyboard,
// and whether Shift is part of it.
std::optional<HostKey> UsKeyForCharacter(char32_t c, bool* shifted = nullptr);

}  // namespace tilepad
