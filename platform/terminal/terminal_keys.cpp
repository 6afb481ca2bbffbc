/*
 * Bytes gather in the decoder's buffer, and Feed calls DecodeOne repeatedly on what is left until
 * it returns 0, which means more bytes are needed. DecodeOne finds where one item ends and picks
 * its route: plain characters go to CharacterKey, CSI sequences through ParseParams to CsiInput,
 * and SS3 finals to LetterFinalKey. A result is a key event or a reply, and an item that yields
 * neither is still consumed, so its bytes don't turn into typed text. Modifiers and event types
 * are laid over a key after it is looked up. The buffer is the only state kept between calls,
 * apart from a constant table of US characters.
 */
#include "platform/terminal/terminal_keys.h"

#include <array>

#include "platform/shared/screen_text.h"

namespace tilepad {

namespace {

using Action = TerminalKeyEvent::Action;

// Longest sequence kept waiting for its end; anything longer is garbage.
constexpr std::size_t kMaxSequence = 512;

// The reverse of UsCharacter, filled once by asking what each key types with and without Shift.
// The first key to claim a character keeps it, so the order of the add calls decides between two
// keys that type the same one.
struct UsTable {
    // ASCII character -> key + 1 (0: none), and whether Shift types it.
    std::array<std::uint8_t, 128> key{};
    // Means something only where key is not 0.
    std::array<bool, 128> shifted{};
    UsTable() {
        auto add = [this](HostKey k) {
            const std::uint8_t plain = UsCharacter(k, false), shift = UsCharacter(k, true);
            // The + 1 keeps 0 free to mean no key, even for a HostKey whose value is 0;
            // UsKeyForCharacter takes it off again.
            if (plain < 128 && key[plain] == 0) key[plain] = static_cast<std::uint8_t>(static_cast<int>(k) + 1);
            if (shift < 128 && key[shift] == 0) {
                key[shift] = static_cast<std::uint8_t>(static_cast<int>(k) + 1);
                shifted[shift] = shift != plain;
            }
        };
        // Relies on the keys from A to Slash being consecutive in HostKey. A key inserted in that
        // range is picked up here too.
        for (int k = static_cast<int>(HostKey::A); k <= static_cast<int>(HostKey::Slash); ++k) {
            add(static_cast<HostKey>(k));
        }
        add(HostKey::Space);
    }
};

// The length of a UTF-8 character from its first byte; 0 for a byte that
// cannot start one.
std::size_t Utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 are refused because they could only begin overlong forms of ASCII characters.
    if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    // Lead bytes above 0xF4 would encode values past U+10FFFF, the end of Unicode.
    if ((lead & 0xF8) == 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Leaves releases false; only ApplyEventType sets it, when the sequence carries an event type.
TerminalInput KeyInput(HostKey key, bool shift, bool alt, bool ctrl, std::string text = {},
                       Action action = Action::Press) {
    TerminalInput in;
    in.key.key = key;
    in.key.shift = shift;
    in.key.alt = alt;
    in.key.ctrl = ctrl;
    in.key.text = std::move(text);
    in.key.action = action;
    return in;
}

// Clears isKey, which is true by default, so the reader looks at reply and not at the key left at
// its defaults.
TerminalInput Reply(TerminalReply::Kind kind, std::vector<int> values = {}, bool ok = false) {
    TerminalInput in;
    in.isKey = false;
    in.reply.kind = kind;
    in.reply.values = std::move(values);
    in.reply.ok = ok;
    return in;
}

// The key of one character typed as text (not a sequence), as a terminal
// without a keyboard protocol sends it.
std::optional<TerminalInput> CharacterKey(char32_t c, bool alt) {
    switch (c) {
        case 0x0D: return KeyInput(HostKey::Enter, false, alt, false);
        case 0x09: return KeyInput(HostKey::Tab, false, alt, false);
        case 0x7F:
        case 0x08: return KeyInput(HostKey::Backspace, false, alt, false);
        case 0x1B: return KeyInput(HostKey::Esc, false, alt, false);
        case 0x00: return KeyInput(HostKey::Space, false, alt, true);
        case 0x1C: return KeyInput(HostKey::Backslash, false, alt, true);
        case 0x1D: return KeyInput(HostKey::RightBracket, false, alt, true);
        case 0x1E: return KeyInput(HostKey::Digit6, false, alt, true);
        case 0x1F: return KeyInput(HostKey::Minus, false, alt, true);
        default: break;
    }
    // Relies on the letters being consecutive in HostKey: 0x03 gives A + 2, which is C. No text is
    // set, since a Ctrl combination types none.
    if (c >= 0x01 && c <= 0x1A) {
        // Ctrl with a letter; Ctrl-J is the line feed, Ctrl-M (Enter) above.
        return KeyInput(static_cast<HostKey>(static_cast<int>(HostKey::A) + static_cast<int>(c - 1)), false, alt,
                        true);
    }
    std::string text;
    AppendUtf8(text, c);
    bool shifted = false;
    // The key comes with the Shift state that types the character on a US keyboard, as the byte
    // itself carries no modifiers.
    if (const auto key = UsKeyForCharacter(c, &shifted)) return KeyInput(*key, shifted, alt, false, text);
    if (c < 0x80) return std::nullopt;
    // See docs/deliberate.md, V4.
    // A character no US key types: the layout put it on some key; it
    // arrives on the key left of 1, which types it as its layout character.
    return KeyInput(HostKey::Grave, false, alt, false, text);
}

// The parameter part of a CSI or SS3 sequence, split but not interpreted. For example 1;5:3
// becomes the fields {1} and {5, 3}.
struct Params {
    char prefix = 0;  // '?', '>', '<', '=' or 0
    // Fields split at ';', each split at ':'; -1 where a value is empty.
    std::vector<std::vector<int>> fields;

    // A missing field, a missing sub-value and an empty value all give the fallback, so callers
    // need no bounds checks.
    int At(std::size_t field, std::size_t sub = 0, int fallback = -1) const {
        if (field >= fields.size() || sub >= fields[field].size() || fields[field][sub] < 0) return fallback;
        return fields[field][sub];
    }
};

Params ParseParams(std::string_view text) {
    Params p;
    if (!text.empty() && (text[0] == '?' || text[0] == '>' || text[0] == '<' || text[0] == '=')) {
        p.prefix = text[0];
        text.remove_prefix(1);
    }
    // No parameters at all leaves fields empty, which is how CsiInput tells a bare CSI O from one
    // with parameters. Any other text gives at least one field.
    if (text.empty()) return p;
    p.fields.emplace_back();
    p.fields.back().push_back(-1);
    for (char ch : text) {
        if (ch == ';') {
            p.fields.emplace_back();
            p.fields.back().push_back(-1);
        } else if (ch == ':') {
            p.fields.back().push_back(-1);
        } else if (ch >= '0' && ch <= '9') {
            int& v = p.fields.back().back();
            // The first digit turns the empty marker -1 into 0, so an explicit 0 stays distinct
            // from an empty value.
            if (v < 0) v = 0;
            // Digits beyond the eighth significant one are dropped, so the value stays at or below
            // 99999999 and cannot overflow an int.
            if (v < 10000000) v = v * 10 + (ch - '0');
        }
    }
    return p;
}

// Modifiers as terminals encode them: 1 + Shift 1, Alt 2, Ctrl 4 (Super 8,
// Hyper 16, Meta 32 as Alt, the locks 64 and 128).
void ApplyModifiers(TerminalInput& in, int value) {
    // An absent or empty parameter arrives as -1 and changes nothing. The flags are only ever
    // added, so the Shift that CSI Z implies survives; a value of 6 gives bits 5, which adds Shift
    // and Ctrl.
    if (value < 1) return;
    const int bits = value - 1;
    in.key.shift = in.key.shift || (bits & 1) != 0;
    in.key.alt = in.key.alt || (bits & 2) != 0 || (bits & 32) != 0;
    in.key.ctrl = in.key.ctrl || (bits & 4) != 0;
}

// The presence of an event type is taken as the sign that the terminal reports releases. Without
// one the key stays a plain press with releases false; types other than 2 and 3 count as a press.
void ApplyEventType(TerminalInput& in, int type) {
    if (type < 1) return;
    in.key.releases = true;
    in.key.action = type == 3 ? Action::Release : type == 2 ? Action::Repeat : Action::Press;
}

// The numbers skip 16 and 22, so the function keys can't be computed as an offset from F1.
std::optional<HostKey> TildeKey(int number) {
    switch (number) {
        case 1: case 7: return HostKey::Home;
        case 2: return HostKey::Ins;
        case 3: return HostKey::Del;
        case 4: case 8: return HostKey::End;
        case 5: return HostKey::PgUp;
        case 6: return HostKey::PgDn;
        case 11: return HostKey::F1;
        case 12: return HostKey::F2;
        case 13: return HostKey::F3;
        case 14: return HostKey::F4;
        case 15: return HostKey::F5;
        case 17: return HostKey::F6;
        case 18: return HostKey::F7;
        case 19: return HostKey::F8;
        case 20: return HostKey::F9;
        case 21: return HostKey::F10;
        case 23: return HostKey::F11;
        case 24: return HostKey::F12;
        default: return std::nullopt;
    }
}

// Shared by SS3 and CSI sequences. The keypad letters hold only after SS3, and CsiInput refuses
// them for CSI.
std::optional<HostKey> LetterFinalKey(char final) {
    switch (final) {
        case 'A': return HostKey::Up;
        case 'B': return HostKey::Down;
        case 'C': return HostKey::Right;
        case 'D': return HostKey::Left;
        case 'H': return HostKey::Home;
        case 'F': return HostKey::End;
        case 'P': return HostKey::F1;
        case 'Q': return HostKey::F2;
        case 'R': return HostKey::F3;
        case 'S': return HostKey::F4;
        // The keypad in application mode.
        case 'M': return HostKey::KpEnter;
        case 'j': return HostKey::KpMultiply;
        case 'k': return HostKey::KpPlus;
        case 'm': return HostKey::KpMinus;
        case 'o': return HostKey::KpDivide;
        case 'n': return HostKey::KpPeriod;
        default: break;
    }
    // Relies on Kp0 to Kp9 being consecutive: 'u' is 'p' + 5 and gives Kp5.
    if (final >= 'p' && final <= 'y') return static_cast<HostKey>(static_cast<int>(HostKey::Kp0) + (final - 'p'));
    return std::nullopt;
}

// See docs/deliberate.md, V1.
// The kitty keyboard protocol's numbers of keys that have no character.
std::optional<HostKey> KittyFunctionalKey(int code) {
    switch (code) {
        case 27: return HostKey::Esc;
        case 13: return HostKey::Enter;
        case 9: return HostKey::Tab;
        case 127: case 8: return HostKey::Backspace;
        case 57358: return HostKey::CapsLock;
        case 57359: return HostKey::ScrollLock;
        case 57360: return HostKey::NumLock;
        case 57362: return HostKey::Pause;
        case 57409: return HostKey::KpPeriod;
        case 57410: return HostKey::KpDivide;
        case 57411: return HostKey::KpMultiply;
        case 57412: return HostKey::KpMinus;
        case 57413: return HostKey::KpPlus;
        case 57414: return HostKey::KpEnter;
        case 57417: return HostKey::Left;
        case 57418: return HostKey::Right;
        case 57419: return HostKey::Up;
        case 57420: return HostKey::Down;
        case 57421: return HostKey::PgUp;
        case 57422: return HostKey::PgDn;
        case 57423: return HostKey::Home;
        case 57424: return HostKey::End;
        case 57425: return HostKey::Ins;
        case 57426: return HostKey::Del;
        case 57441: return HostKey::LShift;
        case 57442: return HostKey::LCtrl;
        case 57443: return HostKey::LAlt;
        case 57447: return HostKey::RShift;
        case 57448: return HostKey::RCtrl;
        case 57449: return HostKey::RAlt;
        case 57453: return HostKey::RAlt;  // ISO level 3 shift: AltGr
        default: break;
    }
    // Both ranges rely on consecutive HostKey values: 57404 gives Kp5 and 57368 gives F5.
    if (code >= 57399 && code <= 57408) return static_cast<HostKey>(static_cast<int>(HostKey::Kp0) + (code - 57399));
    if (code >= 57364 && code <= 57375) return static_cast<HostKey>(static_cast<int>(HostKey::F1) + (code - 57364));
    return std::nullopt;
}

bool IsModifierKey(HostKey key) {
    return key == HostKey::LShift || key == HostKey::RShift || key == HostKey::LCtrl || key == HostKey::RCtrl ||
           key == HostKey::LAlt || key == HostKey::RAlt;
}

// CSI code[:shifted[:base]] ; modifiers[:event] ; text[:text...] u
std::optional<TerminalInput> KittyKey(const Params& p) {
    const int code = p.At(0, 0);
    if (code < 0) return std::nullopt;
    const int shiftedCode = p.At(0, 1);
    const int baseCode = p.At(0, 2);
    TerminalInput in;
    // Must come before the character test, since 127 would otherwise pass as a character and 9, 13
    // and 27 would be refused as control codes.
    if (const auto functional = KittyFunctionalKey(code)) {
        in = KeyInput(*functional, false, false, false);
    } else if (code >= 32 && !(code >= 57344 && code <= 63743)) {
        // The base code names the key by its place on a US keyboard, whatever the layout types.
        // With 1092::97, Cyrillic ф on the A key, the position is 97, so the key is A while the
        // text stays ф.
        const int position = baseCode > 0 ? baseCode : code;
        auto key = position < 128 ? UsKeyForCharacter(static_cast<char32_t>(position)) : std::nullopt;
        // A base code that finds no US key falls back to the character's own code. When that fails
        // too, the key becomes Grave, as in CharacterKey.
        if (!key && code < 128) key = UsKeyForCharacter(static_cast<char32_t>(code));
        in = KeyInput(key ? *key : HostKey::Grave, false, false, false);
    } else {
        // Control codes and private use codes that KittyFunctionalKey doesn't know are dropped;
        // taken as characters, they would be typed as text.
        return std::nullopt;
    }
    // Modifiers and event type have to be in place before the text is worked out, because the text
    // depends on them.
    ApplyModifiers(in, p.At(1, 0));
    ApplyEventType(in, p.At(1, 1));
    if (IsModifierKey(in.key.key)) {
        in.key.text.clear();
        return in;
    }
    // Text sent by the terminal wins over text derived from the key code, even if its field turns
    // out empty.
    if (p.fields.size() >= 3) {
        for (int cp : p.fields[2]) {
            if (cp > 0) AppendUtf8(in.key.text, static_cast<char32_t>(cp));
        }
    } else if (!in.key.ctrl && !in.key.alt && code >= 32 && !KittyFunctionalKey(code) && in.key.action != Action::Release) {
        // With Shift held, 97:65;2 types A from the shifted code, not a from the first one.
        AppendUtf8(in.key.text, static_cast<char32_t>(in.key.shift && shiftedCode > 0 ? shiftedCode : code));
    }
    // Covers a Space whose text field was sent but held no characters, so a plain Space still
    // types one.
    if (in.key.key == HostKey::Space && in.key.text.empty() && !in.key.ctrl && !in.key.alt &&
        in.key.action != Action::Release) {
        in.key.text = " ";
    }
    return in;
}

// Sorts by final byte and prefix. Sequences with a prefix are dealt with first, so the key
// decoding further down sees only unprefixed ones.
std::optional<TerminalInput> CsiInput(const Params& p, char final) {
    if (final == 'u') {
        if (p.prefix == '?') return Reply(TerminalReply::Kind::KeyboardFlags, {p.At(0, 0, 0)});
        if (p.prefix != 0) return std::nullopt;
        return KittyKey(p);
    }
    if (final == 'c' && p.prefix == '?') {
        std::vector<int> values;
        for (const auto& f : p.fields) values.push_back(f.empty() ? -1 : f[0]);
        return Reply(TerminalReply::Kind::DeviceAttributes, values);
    }
    if (p.prefix != 0) return std::nullopt;
    if (final == 't') {
        const int what = p.At(0);
        if (what == 4) return Reply(TerminalReply::Kind::WindowPixels, {p.At(1, 0, 0), p.At(2, 0, 0)});
        if (what == 6) return Reply(TerminalReply::Kind::CellPixels, {p.At(1, 0, 0), p.At(2, 0, 0)});
        return std::nullopt;
    }
    // The parameters must be absent; O with parameters matches nothing below and is dropped.
    if (final == 'O' && p.fields.empty()) return Reply(TerminalReply::Kind::FocusOut);
    if (final == 'Z') {
        TerminalInput in = KeyInput(HostKey::Tab, true, false, false);
        ApplyModifiers(in, p.At(1, 0));
        return in;
    }
    if (final == '~') {
        const int number = p.At(0);
        if (number == 27) {
            // xterm's modifyOtherKeys: CSI 27 ; modifiers ; character ~
            const int c = p.At(2);
            if (c < 0) return std::nullopt;
            auto in = CharacterKey(static_cast<char32_t>(c), false);
            if (!in) return std::nullopt;
            ApplyModifiers(*in, p.At(1, 0));
            if (in->key.ctrl || in->key.alt) in->key.text.clear();
            return in;
        }
        const auto key = TildeKey(number);
        if (!key) return std::nullopt;
        TerminalInput in = KeyInput(*key, false, false, false);
        ApplyModifiers(in, p.At(1, 0));
        ApplyEventType(in, p.At(1, 1));
        return in;
    }
    const auto key = LetterFinalKey(final);
    // M and j to y are keypad keys only after SS3; after CSI these finals mean other things, so
    // they give no key.
    if (!key || final == 'M' || (final >= 'j' && final <= 'y')) return std::nullopt;
    // CSI 1 ; modifiers[:event] X, or CSI X; a cursor position report
    // (row ; column R) is never asked for.
    TerminalInput in = KeyInput(*key, false, false, false);
    ApplyModifiers(in, p.At(1, 0));
    ApplyEventType(in, p.At(1, 1));
    return in;
}

}  // namespace

// The table is built on the first call. When no key types the character, *shifted is left
// untouched.
std::optional<HostKey> UsKeyForCharacter(char32_t c, bool* shifted) {
    static const UsTable table;
    if (c >= 128 || table.key[c] == 0) return std::nullopt;
    if (shifted) *shifted = table.shifted[c];
    return static_cast<HostKey>(table.key[c] - 1);
}

void TerminalKeyDecoder::Feed(std::string_view bytes, std::vector<TerminalInput>& out) {
    buffer_.append(bytes);
    std::size_t start = 0;
    while (start < buffer_.size()) {
        // The view stays valid because DecodeOne never changes buffer_; the used bytes are erased
        // in one go after the loop.
        const std::size_t used = DecodeOne(std::string_view(buffer_).substr(start), out);
        if (used == 0) break;
        start += used;
    }
    buffer_.erase(0, start);
    // Backstop for an unfinished item that DecodeOne kept waiting although the buffer has passed
    // the limit, so the buffer can't grow from call to call.
    if (buffer_.size() > kMaxSequence) buffer_.clear();
}

void TerminalKeyDecoder::EscapeTimedOut(std::vector<TerminalInput>& out) {
    // Does nothing if more bytes arrived or the Esc was already consumed, so a late timer can't
    // invent an Esc key.
    if (!EscapeWaiting()) return;
    buffer_.clear();
    out.push_back(KeyInput(HostKey::Esc, false, false, false));
}

// Needs at least one byte. A result above 0 with nothing added to out means the bytes were
// dropped; the result must count them all, or Feed would decode the rest as new input.
std::size_t TerminalKeyDecoder::DecodeOne(std::string_view bytes, std::vector<TerminalInput>& out) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    bool alt = false;
    std::size_t at = 0;
    if (byte(0) == 0x1B) {
        if (bytes.size() < 2) return 0;
        const unsigned char second = byte(1);
        if (second == '[' || second == 'O') {
            const bool ss3 = second == 'O';
            std::size_t i = 2;
            // Needs its own case because the second [ is itself a valid final byte: the general
            // scan would end there and leave the letter to be typed as text.
            if (!ss3 && i < bytes.size() && bytes[i] == '[') {
                // The Linux console's F1 to F5: ESC [ [ A to E.
                if (bytes.size() < 4) return 0;
                const char f = bytes[3];
                if (f >= 'A' && f <= 'E') {
                    out.push_back(KeyInput(static_cast<HostKey>(static_cast<int>(HostKey::F1) + (f - 'A')), false,
                                           false, false));
                }
                return 4;
            }
            const std::size_t paramsStart = i;
            while (i < bytes.size() && byte(i) >= 0x30 && byte(i) <= 0x3F) ++i;
            const std::size_t paramsEnd = i;
            while (i < bytes.size() && byte(i) >= 0x20 && byte(i) <= 0x2F) ++i;
            // The end hasn't arrived yet, so wait; past the limit all of it is dropped instead.
            if (i >= bytes.size()) return bytes.size() > kMaxSequence ? bytes.size() : 0;
            const unsigned char final = byte(i);
            // The offending byte is not counted as used. It is decoded afresh next, which matters
            // when it is an Esc that starts a new sequence.
            if (final < 0x40 || final > 0x7E) return i;  // broken: drop what came before
            const Params p = ParseParams(bytes.substr(paramsStart, paramsEnd - paramsStart));
            std::optional<TerminalInput> in;
            // ESC O has few parameters to read: a single number, if present, is the modifier
            // value, so 5 before A gives Ctrl with Up.
            if (ss3) {
                const auto key = LetterFinalKey(static_cast<char>(final));
                if (key) {
                    in = KeyInput(*key, false, false, false);
                    // Some terminals put the modifiers into SS3: ESC O 5 A.
                    ApplyModifiers(*in, p.At(0));
                }
            } else if (paramsEnd == i) {
                in = CsiInput(p, static_cast<char>(final));
            }
            if (in) out.push_back(std::move(*in));
            // Consumed whole even when no key or reply came of it, including CSI sequences with
            // intermediate bytes, which are not passed on to CsiInput.
            return i + 1;
        }
        if (second == '_') {
            // An application program command up to ST (or BEL): the kitty
            // graphics protocol's answers. The other strings (ESC P, ESC ])
            // are never asked for; their bytes are Alt with P and ].
            for (std::size_t i = 2; i < bytes.size(); ++i) {
                const bool bel = byte(i) == 0x07;
                const bool st = byte(i) == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '\\';
                // An Esc as the last byte may be the first half of ST, so the decision waits for
                // the next byte.
                if (byte(i) == 0x1B && i + 1 >= bytes.size()) return 0;
                if (!bel && !st) continue;
                if (second == '_' && bytes.size() > 3 && bytes[2] == 'G') {
                    // The kitty graphics protocol's answer: G keys ; message.
                    const std::string_view body = bytes.substr(3, i - 3);
                    const auto semi = body.find(';');
                    // For Gi=1;OK the body is i=1;OK and the part after the semicolon is exactly
                    // OK. Any other message, or none, gives ok false.
                    const bool ok = semi != std::string_view::npos && body.substr(semi + 1) == "OK";
                    out.push_back(Reply(TerminalReply::Kind::GraphicsAnswer, {}, ok));
                }
                return i + (st ? 2 : 1);
            }
            return bytes.size() > kMaxSequence ? bytes.size() : 0;
        }
        // Alt with a key: the key's bytes follow the Esc.
        alt = true;
        at = 1;
        if (second == 0x1B && bytes.size() >= 3 && (bytes[2] == '[' || bytes[2] == 'O')) {
            // Esc before a whole sequence: Alt with that key (rxvt, the Linux console).
            std::vector<TerminalInput> inner;
            // Goes one level deep at most, since the inner bytes start with Esc [ or Esc O and
            // never reach this branch again.
            const std::size_t used = DecodeOne(bytes.substr(1), inner);
            if (used == 0) return 0;
            for (auto& in : inner) {
                // Replies have no modifiers, so they pass through unchanged.
                if (in.isKey) in.key.alt = true;
                out.push_back(std::move(in));
            }
            return used + 1;
        }
    }
    const std::size_t length = Utf8Length(byte(at));
    if (length == 0) return at + 1;  // a stray byte
    if (bytes.size() < at + length) return 0;
    char32_t c = 0;
    if (length == 1) {
        c = byte(at);
    } else {
        // The mask strips the length bits from the first byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. 0xC3 0xA9 gives 3, then 3 * 64 + 0x29 = 0xE9.
        c = byte(at) & (0xFF >> (length + 1));
        for (std::size_t i = 1; i < length; ++i) {
            // The byte that broke the character is left unread, as it may begin the next item.
            if ((byte(at + i) & 0xC0) != 0x80) return at + i;  // broken: skip it
            c = (c << 6) | (byte(at + i) & 0x3F);
        }
    }
    if (auto in = CharacterKey(c, alt)) {
        // CharacterKey fills in the text even with Alt, but a combination with Alt or Ctrl types
        // nothing: Esc followed by a is the A key with Alt and no text.
        if (in->key.alt || in->key.ctrl) in->key.text.clear();
        out.push_back(std::move(*in));
    }
    return at + length;
}

}  // namespace tilepad
