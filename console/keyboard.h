// The PC keyboard as the editor sees it: key presses become key events in a
// small buffer (character code and scan code, as the BIOS delivers them) and
// bytes of scan code set 1, the last of which is the keyboard's last scan
// code. Hosts report key positions; this model does the rest, so the window
// and the scripted host behave alike.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tilepad {

// Keys by their position on a PC keyboard (US names).
enum class HostKey : std::uint8_t {
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    Minus, Equals, LeftBracket, RightBracket, Semicolon, Apostrophe, Grave, Backslash,
    Comma, Period, Slash,
    Space, Enter, Esc, Backspace, Tab,
    Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    LShift, RShift, LCtrl, RCtrl, LAlt, RAlt, CapsLock, NumLock, ScrollLock, Pause,
    KpEnter, Kp0, Kp1, Kp2, Kp3, Kp4, Kp5, Kp6, Kp7, Kp8, Kp9, KpPeriod,
    KpPlus, KpMinus, KpMultiply, KpDivide,
    Count
};

inline constexpr int kHostKeyCount = static_cast<int>(HostKey::Count);

// The key's name in replay scripts ("a", "Enter", "F1", ...), and back.
std::string_view HostKeyName(HostKey key);
std::optional<HostKey> HostKeyFromName(std::string_view name);

// One entry of the key buffer. An extended key has character 0.
struct KeyEvent {
    std::uint8_t character = 0;
    std::uint8_t scan = 0;
    bool noText = false;  // Ctrl-Break: taken out and skipped by the poll
};

// Scan code set 1 press code of a key, and whether it is sent after 224.
struct ScanCodeInfo {
    std::uint8_t code = 0;
    bool extended = false;
};
ScanCodeInfo ScanCodeOf(HostKey key);

// The US-layout character a printable key types, unshifted and shifted
// (0 when the key types none).
std::uint8_t UsCharacter(HostKey key, bool shifted);

// What the user's keyboard layout made of a key press, where the host knows
// it (the window asks its desktop; a script may say). Without it the key
// types its US-layout character.
struct LayoutKey {
    // The code page 437 character the key typed, whatever modifiers made it
    // (Shift, AltGr): it is the key event's character.
    std::optional<std::uint8_t> character;
    // The key typed no character (a dead key, waiting for the next key to
    // make an accented one): no key event.
    bool typedNothing = false;
    // The letter a-z the layout puts on the key, for Ctrl with it: 0 when
    // the layout puts no letter there. Only when letterKnown.
    char letter = 0;
    bool letterKnown = false;

    static LayoutKey Character(std::optional<std::uint8_t> c) {
        LayoutKey layout;
        layout.character = c;
        return layout;
    }
    bool operator==(const LayoutKey&) const = default;
};

// Keys whose character depends on the keyboard layout: letters, digits and
// punctuation.
bool TakesLayoutCharacter(HostKey key);

// Extended keys whose two-character text the poll delivers; other extended
// events (such as Ctrl with Up) are skipped.
bool IsListedExtendedScan(std::uint8_t scan);

class Keyboard {
public:
    // See docs/deliberate.md, C6.
    static constexpr int kBufferCapacity = 15;

    void Reset();

    // A key goes down (or repeats), with what the user's layout made of it.
    // Returns false when the key event found the buffer full and was dropped.
    bool Press(HostKey key, bool repeat, const LayoutKey& layout = {});
    bool Press(HostKey key, bool repeat, std::optional<std::uint8_t> layoutCharacter) {
        return Press(key, repeat, LayoutKey::Character(layoutCharacter));
    }
    void Release(HostKey key);

    // Bring Caps Lock and Num Lock in line with the host's own state.
    void SetLocks(bool capsLock, bool numLock);

    // The key event the key would give with the modifiers held now, if any.
    std::optional<KeyEvent> EventFor(HostKey key, const LayoutKey& layout) const;

    bool HasEvent() const { return count_ > 0; }
    int EventCount() const { return count_; }
    KeyEvent TakeEvent();
    void Flush() { count_ = 0; head_ = 0; }

    std::uint8_t LastScanCode() const { return lastScanCode_; }
    bool IsDown(HostKey key) const { return down_[static_cast<int>(key)]; }
    bool ShiftHeld() const { return IsDown(HostKey::LShift) || IsDown(HostKey::RShift); }
    bool CtrlHeld() const { return IsDown(HostKey::LCtrl) || IsDown(HostKey::RCtrl); }
    bool AltHeld() const { return IsDown(HostKey::LAlt) || IsDown(HostKey::RAlt); }

    // Every byte the keyboard sent since the last call, for tests and tools.
    std::uint64_t BytesSent() const { return bytesSent_; }

private:
    void SendByte(std::uint8_t byte);
    bool PushEvent(const KeyEvent& event);

    std::array<KeyEvent, kBufferCapacity> buffer_{};
    int head_ = 0;
    int count_ = 0;
    std::uint8_t lastScanCode_ = 0;
    std::array<bool, kHostKeyCount> down_{};
    bool capsLock_ = false;
    // See docs/deliberate.md, C6.
    bool numLock_ = true;
    std::uint64_t bytesSent_ = 0;
};

}  // namespace tilepad
