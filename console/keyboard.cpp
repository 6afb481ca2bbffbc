/*
 * Turns presses and releases of host keys into two outputs: a stream of scan bytes, of which the
 * latest and a running count are kept, and key events queued in a ring buffer. Press sends the
 * bytes, updates the locks and held keys, then asks EventFor for the event these states give;
 * Release sends bytes only. One table row per key supplies the scan code, the kind and the US
 * characters. The host's layout, where given, takes precedence over the US characters for letters,
 * digits and punctuation.
 */
#include "console/keyboard.h"

namespace tilepad {

namespace {

// The kind selects the branch in EventFor. A new kind needs a case there, or it falls through to
// the US character at the end, and one in UsCharacter, which gives 0 for kinds it does not name.
enum class Kind : std::uint8_t {
    Letter,     // a-z: Shift and Caps Lock, Ctrl 1-26, Alt 0+scan
    Digit,      // the digit row
    Symbol,     // the punctuation keys
    Control,    // Space, Enter, Esc, Backspace, Tab
    Navigation, // the separate arrow block and its neighbours
    Function,   // F1-F12
    Modifier,   // Shift, Ctrl, Alt, the locks: scan bytes only
    Keypad,     // keypad digits and point: Num Lock decides
    KeypadText, // keypad + - * / and Enter
    Pause,
};

// Two keys may share a scan code and differ only in extended: both Ctrl keys have 29, and the
// right one is told apart by the 224 byte sent ahead of it.
struct KeyInfo {
    const char* name;
    // Must stay below 128, since Release adds 128 to it to form the release byte.
    std::uint8_t scan;
    bool extended;
    Kind kind;
    std::uint8_t plain;    // US character unshifted
    std::uint8_t shifted;  // US character shifted
    std::uint8_t keypadNav;  // the extended scan the keypad key gives with Num Lock off
};

// One row per HostKey, in the enum's order.
constexpr KeyInfo kKeys[kHostKeyCount] = {
    {"a", 30, false, Kind::Letter, 'a', 'A', 0}, {"b", 48, false, Kind::Letter, 'b', 'B', 0},
    {"c", 46, false, Kind::Letter, 'c', 'C', 0}, {"d", 32, false, Kind::Letter, 'd', 'D', 0},
    {"e", 18, false, Kind::Letter, 'e', 'E', 0}, {"f", 33, false, Kind::Letter, 'f', 'F', 0},
    {"g", 34, false, Kind::Letter, 'g', 'G', 0}, {"h", 35, false, Kind::Letter, 'h', 'H', 0},
    {"i", 23, false, Kind::Letter, 'i', 'I', 0}, {"j", 36, false, Kind::Letter, 'j', 'J', 0},
    {"k", 37, false, Kind::Letter, 'k', 'K', 0}, {"l", 38, false, Kind::Letter, 'l', 'L', 0},
    {"m", 50, false, Kind::Letter, 'm', 'M', 0}, {"n", 49, false, Kind::Letter, 'n', 'N', 0},
    {"o", 24, false, Kind::Letter, 'o', 'O', 0}, {"p", 25, false, Kind::Letter, 'p', 'P', 0},
    {"q", 16, false, Kind::Letter, 'q', 'Q', 0}, {"r", 19, false, Kind::Letter, 'r', 'R', 0},
    {"s", 31, false, Kind::Letter, 's', 'S', 0}, {"t", 20, false, Kind::Letter, 't', 'T', 0},
    {"u", 22, false, Kind::Letter, 'u', 'U', 0}, {"v", 47, false, Kind::Letter, 'v', 'V', 0},
    {"w", 17, false, Kind::Letter, 'w', 'W', 0}, {"x", 45, false, Kind::Letter, 'x', 'X', 0},
    {"y", 21, false, Kind::Letter, 'y', 'Y', 0}, {"z", 44, false, Kind::Letter, 'z', 'Z', 0},
    {"0", 11, false, Kind::Digit, '0', ')', 0}, {"1", 2, false, Kind::Digit, '1', '!', 0},
    {"2", 3, false, Kind::Digit, '2', '@', 0}, {"3", 4, false, Kind::Digit, '3', '#', 0},
    {"4", 5, false, Kind::Digit, '4', '$', 0}, {"5", 6, false, Kind::Digit, '5', '%', 0},
    {"6", 7, false, Kind::Digit, '6', '^', 0}, {"7", 8, false, Kind::Digit, '7', '&', 0},
    {"8", 9, false, Kind::Digit, '8', '*', 0}, {"9", 10, false, Kind::Digit, '9', '(', 0},
    {"-", 12, false, Kind::Symbol, '-', '_', 0}, {"=", 13, false, Kind::Symbol, '=', '+', 0},
    {"[", 26, false, Kind::Symbol, '[', '{', 0}, {"]", 27, false, Kind::Symbol, ']', '}', 0},
    {";", 39, false, Kind::Symbol, ';', ':', 0}, {"'", 40, false, Kind::Symbol, '\'', '"', 0},
    {"`", 41, false, Kind::Symbol, '`', '~', 0}, {"\\", 43, false, Kind::Symbol, '\\', '|', 0},
    {",", 51, false, Kind::Symbol, ',', '<', 0}, {".", 52, false, Kind::Symbol, '.', '>', 0},
    {"/", 53, false, Kind::Symbol, '/', '?', 0},
    {"Space", 57, false, Kind::Control, ' ', ' ', 0}, {"Enter", 28, false, Kind::Control, 13, 13, 0},
    {"Esc", 1, false, Kind::Control, 27, 27, 0}, {"Backspace", 14, false, Kind::Control, 8, 8, 0},
    {"Tab", 15, false, Kind::Control, 9, 9, 0},
    {"Up", 72, true, Kind::Navigation, 0, 0, 0}, {"Down", 80, true, Kind::Navigation, 0, 0, 0},
    {"Left", 75, true, Kind::Navigation, 0, 0, 0}, {"Right", 77, true, Kind::Navigation, 0, 0, 0},
    {"Home", 71, true, Kind::Navigation, 0, 0, 0}, {"End", 79, true, Kind::Navigation, 0, 0, 0},
    {"PgUp", 73, true, Kind::Navigation, 0, 0, 0}, {"PgDn", 81, true, Kind::Navigation, 0, 0, 0},
    {"Ins", 82, true, Kind::Navigation, 0, 0, 0}, {"Del", 83, true, Kind::Navigation, 0, 0, 0},
    {"F1", 59, false, Kind::Function, 0, 0, 0}, {"F2", 60, false, Kind::Function, 0, 0, 0},
    {"F3", 61, false, Kind::Function, 0, 0, 0}, {"F4", 62, false, Kind::Function, 0, 0, 0},
    {"F5", 63, false, Kind::Function, 0, 0, 0}, {"F6", 64, false, Kind::Function, 0, 0, 0},
    {"F7", 65, false, Kind::Function, 0, 0, 0}, {"F8", 66, false, Kind::Function, 0, 0, 0},
    {"F9", 67, false, Kind::Function, 0, 0, 0}, {"F10", 68, false, Kind::Function, 0, 0, 0},
    {"F11", 87, false, Kind::Function, 0, 0, 0}, {"F12", 88, false, Kind::Function, 0, 0, 0},
    {"LShift", 42, false, Kind::Modifier, 0, 0, 0}, {"RShift", 54, false, Kind::Modifier, 0, 0, 0},
    {"LCtrl", 29, false, Kind::Modifier, 0, 0, 0}, {"RCtrl", 29, true, Kind::Modifier, 0, 0, 0},
    {"LAlt", 56, false, Kind::Modifier, 0, 0, 0}, {"RAlt", 56, true, Kind::Modifier, 0, 0, 0},
    {"CapsLock", 58, false, Kind::Modifier, 0, 0, 0}, {"NumLock", 69, false, Kind::Modifier, 0, 0, 0},
    {"ScrollLock", 70, false, Kind::Modifier, 0, 0, 0}, {"Pause", 69, false, Kind::Pause, 0, 0, 0},
    {"KpEnter", 28, true, Kind::KeypadText, 13, 13, 0},
    {"Kp0", 82, false, Kind::Keypad, '0', '0', 82}, {"Kp1", 79, false, Kind::Keypad, '1', '1', 79},
    {"Kp2", 80, false, Kind::Keypad, '2', '2', 80}, {"Kp3", 81, false, Kind::Keypad, '3', '3', 81},
    {"Kp4", 75, false, Kind::Keypad, '4', '4', 75}, {"Kp5", 76, false, Kind::Keypad, '5', '5', 0},
    {"Kp6", 77, false, Kind::Keypad, '6', '6', 77}, {"Kp7", 71, false, Kind::Keypad, '7', '7', 71},
    {"Kp8", 72, false, Kind::Keypad, '8', '8', 72}, {"Kp9", 73, false, Kind::Keypad, '9', '9', 73},
    {"KpPeriod", 83, false, Kind::Keypad, '.', '.', 83},
    {"KpPlus", 78, false, Kind::KeypadText, '+', '+', 0}, {"KpMinus", 74, false, Kind::KeypadText, '-', '-', 0},
    {"KpMultiply", 55, false, Kind::KeypadText, '*', '*', 0}, {"KpDivide", 53, true, Kind::KeypadText, '/', '/', 0},
};

// The enum value is the row number, so a key added to HostKey without a row at the same place
// shifts the data of the keys after it.
const KeyInfo& Info(HostKey key) { return kKeys[static_cast<int>(key)]; }

// Counts from 0 for F1 and relies on F1 to F12 standing next to each other in the enum.
int FunctionIndex(HostKey key) { return static_cast<int>(key) - static_cast<int>(HostKey::F1); }

// BIOS codes of F1-F12 alone and with Shift, Ctrl and Alt.
std::uint8_t FunctionScan(int index, int plane) {
    // F1-F10 and F11-F12 lie in separate code ranges, so each group has its own base per plane: 0
    // alone, 1 Shift, 2 Ctrl, 3 Alt.
    if (index < 10) {
        // F3 with Shift is index 2 in plane 1: 84 + 2 = 86.
        static constexpr std::uint8_t kBase[4] = {59, 84, 94, 104};
        return static_cast<std::uint8_t>(kBase[plane] + index);
    }
    // Two codes per plane: F12 with Ctrl is index 11 in plane 2, so 137 + 1 = 138.
    static constexpr std::uint8_t kHigh[4] = {133, 135, 137, 139};
    return static_cast<std::uint8_t>(kHigh[plane] + (index - 10));
}

// See docs/deliberate.md, C8.
// Ctrl with a navigation key, as the enhanced keyboard's BIOS gives them.
std::uint8_t CtrlNavigationScan(std::uint8_t scan) {
    // The codes follow no formula, hence a case for each. The ten cases cover the arrow block and
    // also the keypad, whose keypadNav values are the same scans.
    switch (scan) {
        case 75: return 115;  // Left
        case 77: return 116;  // Right
        case 79: return 117;  // End
        case 81: return 118;  // PgDn
        case 71: return 119;  // Home
        case 73: return 132;  // PgUp
        case 72: return 141;  // Up
        case 80: return 145;  // Down
        case 82: return 146;  // Ins
        case 83: return 147;  // Del
        default: return 0;
    }
}

}  // namespace

std::string_view HostKeyName(HostKey key) { return Info(key).name; }

// The match is exact and case-sensitive: "a" is found, "A" is not. An unknown name gives an empty
// result.
std::optional<HostKey> HostKeyFromName(std::string_view name) {
    for (int i = 0; i < kHostKeyCount; ++i) {
        if (name == kKeys[i].name) return static_cast<HostKey>(i);
    }
    return std::nullopt;
}

ScanCodeInfo ScanCodeOf(HostKey key) { return {Info(key).scan, Info(key).extended}; }

// Looks at Shift alone, not at the locks: a keypad digit key gives its digit whatever Num Lock
// says. Arrow, function, modifier and Pause keys give 0.
std::uint8_t UsCharacter(HostKey key, bool shifted) {
    const KeyInfo& info = Info(key);
    switch (info.kind) {
        case Kind::Letter:
        case Kind::Digit:
        case Kind::Symbol:
        case Kind::Control:
        case Kind::KeypadText:
        case Kind::Keypad:
            return shifted ? info.shifted : info.plain;
        default:
            return 0;
    }
}

// Relies on the enum keeping letters, digits and punctuation in one run. These are the keys
// EventFor treats as printable; Space lies outside the run.
bool TakesLayoutCharacter(HostKey key) {
    const auto k = static_cast<int>(key);
    return k >= static_cast<int>(HostKey::A) && k <= static_cast<int>(HostKey::Slash);
}

// This list is narrower than what EventFor can produce: Ctrl-Up (141) and Alt-Up (152) are events
// too, but give false here.
bool IsListedExtendedScan(std::uint8_t scan) {
    // The three gaps are keypad minus, 5 and plus, which lie among the arrow codes.
    if (scan >= 71 && scan <= 83 && scan != 74 && scan != 76 && scan != 78) return true;  // arrow block
    if (scan >= 59 && scan <= 68) return true;     // F1-F10
    if (scan >= 84 && scan <= 113) return true;    // Shift, Ctrl, Alt with F1-F10
    if (scan >= 133 && scan <= 140) return true;   // F11, F12 and their combinations
    if (scan >= 115 && scan <= 119) return true;   // Ctrl-Left ... Ctrl-Home
    if (scan >= 120 && scan <= 129) return true;   // Alt with a digit
    if (scan == 132) return true;                  // Ctrl-PgUp
    if (scan == 15) return true;                   // Shift-Tab
    if ((scan >= 16 && scan <= 25) || (scan >= 30 && scan <= 38) || (scan >= 44 && scan <= 50)) {
        return true;  // Alt with a letter
    }
    return false;
}

// Everything goes back to its initial value together: held keys, locks, waiting events, the last
// scan byte and the byte count.
void Keyboard::Reset() { *this = Keyboard(); }

// Sets the state without sending scan bytes or queueing an event. A later press of a lock key
// flips whatever was set here.
void Keyboard::SetLocks(bool capsLock, bool numLock) {
    capsLock_ = capsLock;
    numLock_ = numLock;
}

// Only the latest byte is kept; the count still moves when the same byte is sent twice in a row.
void Keyboard::SendByte(std::uint8_t byte) {
    lastScanCode_ = byte;
    ++bytesSent_;
}

// When the buffer is full the new event is dropped and the waiting ones stay. The write place is
// derived from head_ and count_, so those two must change together.
bool Keyboard::PushEvent(const KeyEvent& event) {
    if (count_ == kBufferCapacity) return false;
    buffer_[(head_ + count_) % kBufferCapacity] = event;
    ++count_;
    return true;
}

// Oldest event first. The caller must know that one is waiting, because count_ is lowered without
// a test.
KeyEvent Keyboard::TakeEvent() {
    KeyEvent event = buffer_[head_];
    head_ = (head_ + 1) % kBufferCapacity;
    --count_;
    return event;
}

// Works out the event for a press from the current modifiers and locks and changes nothing. An
// empty result means the key sends scan bytes only. In the switch Alt is tested before Ctrl, and
// Ctrl before Shift, so with several held the first of these decides.
std::optional<KeyEvent> Keyboard::EventFor(HostKey key, const LayoutKey& layout) const {
    const KeyInfo& info = Info(key);
    const bool shift = ShiftHeld();
    const bool ctrl = CtrlHeld();
    const bool alt = AltHeld();
    // The scan stays that of the physical key, even where the layout supplied another character.
    auto ordinary = [&](std::uint8_t character) { return KeyEvent{character, info.scan, false}; };
    auto extended = [](std::uint8_t scan) { return KeyEvent{0, scan, false}; };
    const bool printable = info.kind == Kind::Letter || info.kind == Kind::Digit || info.kind == Kind::Symbol;

    // What the layout typed is the character, even with AltGr (which the
    // host sees as the right Alt) or Ctrl+Alt held; a dead key types none.
    if (printable && layout.character) return ordinary(*layout.character);
    // This must come before the switch, or a dead key would produce the US character of its place.
    if (printable && layout.typedNothing) return std::nullopt;
    // Ctrl with a key gives the code of the letter the layout puts on it; a
    // letter key whose layout letter is elsewhere gives nothing.
    if (printable && ctrl && !alt && layout.letterKnown) {
        // The layout's letter counts, not the key's place: if it puts a on the Q key, Ctrl with
        // that key gives 1, not 17.
        if (layout.letter >= 'a' && layout.letter <= 'z') return ordinary(static_cast<std::uint8_t>(layout.letter - 'a' + 1));
        // Digit and punctuation keys without a layout letter go on to the switch, where some have
        // a Ctrl code of their own.
        if (info.kind == Kind::Letter) return std::nullopt;
    }

    switch (info.kind) {
        case Kind::Modifier:
            return std::nullopt;
        case Kind::Pause:
            if (ctrl) return KeyEvent{0, 0, true};  // Ctrl-Break
            return std::nullopt;
        case Kind::Function: {
            // Alt with Shift and F1 uses plane 3 and gives 104.
            int plane = alt ? 3 : ctrl ? 2 : shift ? 1 : 0;
            return extended(FunctionScan(FunctionIndex(key), plane));
        }
        case Kind::Navigation:
            // Up is 72 and gives 152; the largest, Del, gives 163.
            if (alt) return extended(static_cast<std::uint8_t>(info.scan + 80));  // Alt with the arrow block
            if (ctrl) {
                std::uint8_t scan = CtrlNavigationScan(info.scan);
                return extended(scan);
            }
            return extended(info.scan);
        case Kind::Keypad:
            if (alt) return std::nullopt;
            // Shift reverses Num Lock: the digit comes when exactly one of them is on. Ctrl makes
            // no difference in that case.
            if (numLock_ != shift) return ordinary(info.plain);
            // Keypad 5 has no navigation meaning, so without the digit it gives no event.
            if (info.keypadNav == 0) return std::nullopt;
            if (ctrl) return extended(CtrlNavigationScan(info.keypadNav));
            return extended(info.keypadNav);
        case Kind::KeypadText:
            if (alt) return std::nullopt;
            if (ctrl && key == HostKey::KpEnter) return ordinary(10);
            return ordinary(info.plain);
        case Kind::Control:
            if (alt) {
                // Space keeps its character under Alt; the other keys of this kind become extended
                // codes, such as 28 for Enter.
                if (key == HostKey::Space) return ordinary(' ');
                return extended(key == HostKey::Tab ? 165 : info.scan);
            }
            if (ctrl) {
                switch (key) {
                    case HostKey::Enter: return ordinary(10);
                    case HostKey::Backspace: return ordinary(127);
                    case HostKey::Space: return ordinary(' ');
                    case HostKey::Esc: return ordinary(27);
                    case HostKey::Tab: return extended(148);
                    default: return std::nullopt;
                }
            }
            // Shift-Tab is told from Tab by its zero character; the scan is 15 in both.
            if (shift && key == HostKey::Tab) return extended(15);
            return ordinary(info.plain);
        case Kind::Letter:
            if (alt) return extended(info.scan);
            // Used where the layout's letter is not known: c gives 99 - 97 + 1 = 3.
            if (ctrl) return ordinary(static_cast<std::uint8_t>(info.plain - 'a' + 1));
            break;
        case Kind::Digit:
            if (alt) {
                // Alt with 1-9, 0 gives 120-129.
                int digit = info.plain - '0';
                // The codes follow the row's order on the keyboard, where 0 comes last: 1 gives
                // 120, 9 gives 128 and 0 gives 129.
                return extended(static_cast<std::uint8_t>(digit == 0 ? 129 : 119 + digit));
            }
            if (ctrl) {
                if (key == HostKey::Digit2) return extended(3);  // Ctrl-@: NUL, not a listed key
                if (key == HostKey::Digit6) return ordinary(30);
                return std::nullopt;
            }
            break;
        case Kind::Symbol:
            if (alt) {
                if (key == HostKey::Minus) return extended(130);
                if (key == HostKey::Equals) return extended(131);
                return extended(info.scan);
            }
            if (ctrl) {
                switch (key) {
                    case HostKey::LeftBracket: return ordinary(27);
                    case HostKey::Backslash: return ordinary(28);
                    case HostKey::RightBracket: return ordinary(29);
                    case HostKey::Minus: return ordinary(31);
                    default: return std::nullopt;
                }
            }
            break;
    }
    // A printable key without Ctrl or Alt: the user's layout decides the
    // character where the host knows it.
    if (layout.character) return ordinary(*layout.character);
    bool upper = shift;
    // Caps Lock affects letters only, and Shift undoes it: with both on, a letter is lower case
    // while the digit row still gives its shifted signs.
    if (info.kind == Kind::Letter && capsLock_) upper = !upper;
    return ordinary(upper ? info.shifted : info.plain);
}

// False means that an event was made but the buffer had no room; a key without an event counts as
// taken. The scan bytes are sent and the key is marked down in either case.
bool Keyboard::Press(HostKey key, bool repeat, const LayoutKey& layout) {
    const KeyInfo& info = Info(key);
    if (info.kind == Kind::Pause) {
        // A held Pause key sends its sequence once, so repeats add neither bytes nor events.
        if (repeat) return true;
        if (CtrlHeld()) {
            // Ctrl-Break: 224 70 224 198, and a key event without text.
            SendByte(224); SendByte(70); SendByte(224); SendByte(198);
        } else {
            // See docs/deliberate.md, C7.
            // Pause has no release code; the whole sequence comes at the press.
            for (int byte : {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}) SendByte(static_cast<std::uint8_t>(byte));
        }
        // With no release code to follow, Pause must not be left marked as held.
        down_[static_cast<int>(key)] = false;
        auto event = EventFor(key, LayoutKey{});
        return !event || PushEvent(*event);
    }
    if (info.extended) SendByte(224);
    SendByte(info.scan);
    // A held lock key keeps sending its scan byte but flips its lock only at the first press.
    if (!repeat) {
        if (key == HostKey::CapsLock) capsLock_ = !capsLock_;
        if (key == HostKey::NumLock) numLock_ = !numLock_;
    }
    down_[static_cast<int>(key)] = true;
    auto event = EventFor(key, layout);
    if (!event) return true;
    return PushEvent(*event);
}

// Queues no event, and sends the release byte whether or not the key was marked down.
void Keyboard::Release(HostKey key) {
    const KeyInfo& info = Info(key);
    if (info.kind == Kind::Pause) return;
    if (info.extended) SendByte(224);
    // The release byte is the press byte plus 128: a sends 30, then 158.
    SendByte(static_cast<std::uint8_t>(info.scan + 128));
    down_[static_cast<int>(key)] = false;
}

}  // namespace tilepad
