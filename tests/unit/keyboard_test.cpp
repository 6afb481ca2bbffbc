// The keyboard model: key events for the buffer and the scan code stream.
#include <gtest/gtest.h>

#include <vector>

#include "console/keyboard.h"

namespace tilepad {
namespace {

// One row of the table: the keys held down, the key under test and the event expected from it.
// With character -1 the test returns before it looks at scan, so the 0 in those rows is only a
// filler.
struct EventCase {
    std::vector<HostKey> held;  // pressed first, in order
    HostKey key;
    int character;  // -1: no key event
    int scan;
};

class KeyEvents : public ::testing::TestWithParam<EventCase> {};

// Builds a new keyboard for each row, so a lock key toggled in one case cannot carry over into the
// next.
TEST_P(KeyEvents, GiveTheirCharacterAndScanCode) {
    const EventCase& c = GetParam();
    Keyboard keyboard;
    for (HostKey h : c.held) keyboard.Press(h, false);
    // The event taken below must belong to the key under test, so the buffer is emptied first.
    // Held modifiers have to survive this: LShift and then A is still expected to give 'A'.
    keyboard.Flush();
    keyboard.Press(c.key, false);
    if (c.character < 0) {
        EXPECT_FALSE(keyboard.HasEvent());
        return;
    }
    ASSERT_TRUE(keyboard.HasEvent());
    KeyEvent e = keyboard.TakeEvent();
    EXPECT_EQ(e.character, c.character);
    EXPECT_EQ(e.scan, c.scan);
}

using K = HostKey;
// Keys without a character give 0 and are told apart by scan, which can change with the modifier:
// F1 is 59 alone, 84 with Shift, 94 with Ctrl and 104 with Alt. Caps Lock acts on letters only, so
// Digit1 stays '1', and Shift cancels it, so Q gives 'q'.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyEvents,
    ::testing::Values(
        EventCase{{}, K::A, 'a', 30}, EventCase{{K::LShift}, K::A, 'A', 30},
        EventCase{{K::CapsLock}, K::Q, 'Q', 16}, EventCase{{K::CapsLock, K::RShift}, K::Q, 'q', 16},
        EventCase{{K::CapsLock}, K::Digit1, '1', 2}, EventCase{{K::LShift}, K::Digit1, '!', 2},
        EventCase{{K::LCtrl}, K::A, 1, 30}, EventCase{{K::RCtrl}, K::Z, 26, 44},
        EventCase{{K::LCtrl}, K::C, 3, 46}, EventCase{{K::LCtrl}, K::RightBracket, 29, 27},
        EventCase{{K::LCtrl}, K::Backslash, 28, 43}, EventCase{{K::LCtrl}, K::Enter, 10, 28},
        EventCase{{K::LAlt}, K::X, 0, 45}, EventCase{{K::LAlt}, K::Digit1, 0, 120},
        EventCase{{K::LAlt}, K::Digit0, 0, 129},
        EventCase{{}, K::Enter, 13, 28}, EventCase{{}, K::KpEnter, 13, 28}, EventCase{{}, K::Esc, 27, 1},
        EventCase{{}, K::Backspace, 8, 14}, EventCase{{}, K::Tab, 9, 15}, EventCase{{}, K::Space, 32, 57},
        EventCase{{K::LShift}, K::Tab, 0, 15},
        EventCase{{}, K::Up, 0, 72}, EventCase{{}, K::Down, 0, 80}, EventCase{{}, K::Left, 0, 75},
        EventCase{{}, K::Right, 0, 77}, EventCase{{}, K::Home, 0, 71}, EventCase{{}, K::End, 0, 79},
        EventCase{{}, K::PgUp, 0, 73}, EventCase{{}, K::PgDn, 0, 81}, EventCase{{}, K::Ins, 0, 82},
        EventCase{{}, K::Del, 0, 83}, EventCase{{}, K::F1, 0, 59}, EventCase{{}, K::F10, 0, 68},
        EventCase{{}, K::F11, 0, 133}, EventCase{{}, K::F12, 0, 134},
        EventCase{{K::LShift}, K::F1, 0, 84}, EventCase{{K::LCtrl}, K::F1, 0, 94}, EventCase{{K::LAlt}, K::F1, 0, 104},
        EventCase{{K::LShift}, K::F12, 0, 136}, EventCase{{K::LAlt}, K::F12, 0, 140},
        EventCase{{K::LCtrl}, K::Left, 0, 115}, EventCase{{K::LCtrl}, K::Right, 0, 116},
        EventCase{{K::LCtrl}, K::End, 0, 117}, EventCase{{K::LCtrl}, K::PgDn, 0, 118},
        EventCase{{K::LCtrl}, K::Home, 0, 119}, EventCase{{K::LCtrl}, K::PgUp, 0, 132},
        EventCase{{K::NumLock}, K::Kp8, 0, 72},  // Num Lock starts on; one press turns it off
        EventCase{{}, K::Kp8, '8', 72},
        EventCase{{}, K::LShift, -1, 0}, EventCase{{}, K::CapsLock, -1, 0}, EventCase{{}, K::Pause, -1, 0}));

// Pause alone stores no event, as the table above checks; with Ctrl held it does. noText is what
// marks it.
TEST(KeyEvents, CtrlBreakIsAnEventWithoutText) {
    Keyboard keyboard;
    keyboard.Press(HostKey::LCtrl, false);
    keyboard.Press(HostKey::Pause, false);
    ASSERT_TRUE(keyboard.HasEvent());
    EXPECT_TRUE(keyboard.TakeEvent().noText);
}

TEST(KeyEvents, TheLayoutCharacterWinsForPrintableKeys) {
    Keyboard keyboard;
    keyboard.Press(HostKey::Y, false, static_cast<std::uint8_t>('z'));  // a German layout
    EXPECT_EQ(keyboard.TakeEvent().character, 'z');
    keyboard.Press(HostKey::LCtrl, false);
    // Ctrl goes by the letter the layout puts on the key, where the host
    // knows it, and by the key's position where it does not.
    LayoutKey german;
    // z is the 26th letter, so Ctrl gives 26. The last press passes no layout and falls back to Y,
    // the 25th.
    german.letter = 'z';
    german.letterKnown = true;
    keyboard.Press(HostKey::Y, false, german);
    EXPECT_EQ(keyboard.TakeEvent().character, 26);
    keyboard.Press(HostKey::Y, false);
    EXPECT_EQ(keyboard.TakeEvent().character, 25);
}

// A release sends the press code plus 128: Space is 57 and then 185, Up 72 and then 200.
// LastScanCode shows only the latest byte, so the 224 prefix shows up only in the BytesSent count.
TEST(ScanCodes, PressReleaseRepeatAndExtendedPrefix) {
    Keyboard keyboard;
    keyboard.Press(HostKey::Space, false);
    EXPECT_EQ(keyboard.LastScanCode(), 57);
    keyboard.Press(HostKey::Space, true);
    EXPECT_EQ(keyboard.LastScanCode(), 57);
    EXPECT_EQ(keyboard.BytesSent(), 2u);
    keyboard.Release(HostKey::Space);
    EXPECT_EQ(keyboard.LastScanCode(), 185);
    keyboard.Press(HostKey::Up, false);  // 224, 72
    // Two bytes for the press and its repeat, one for the release, two for the prefixed Up.
    EXPECT_EQ(keyboard.BytesSent(), 5u);
    EXPECT_EQ(keyboard.LastScanCode(), 72);
    keyboard.Release(HostKey::Up);
    EXPECT_EQ(keyboard.LastScanCode(), 200);
    keyboard.Press(HostKey::KpEnter, false);
    EXPECT_EQ(keyboard.LastScanCode(), 28);
    keyboard.Press(HostKey::LShift, false);
    EXPECT_EQ(keyboard.LastScanCode(), 42);
    keyboard.Press(HostKey::RAlt, false);
    EXPECT_EQ(keyboard.LastScanCode(), 56);
    // F1 was never pressed here, yet its release still sends 59 + 128 = 187.
    keyboard.Release(HostKey::F1);
    EXPECT_EQ(keyboard.LastScanCode(), 187);
}

TEST(KeyBuffer, HoldsFifteenEventsAndDropsTheSixteenth) {
    Keyboard keyboard;
    for (int i = 0; i < Keyboard::kBufferCapacity; ++i) EXPECT_TRUE(keyboard.Press(HostKey::A, false));
    // Press reports here that the event found no room. B is used so that a stored sixteenth event
    // would differ from the fifteen before it.
    EXPECT_FALSE(keyboard.Press(HostKey::B, false));
    EXPECT_EQ(keyboard.LastScanCode(), 48);  // the scan code still arrives
    EXPECT_EQ(keyboard.EventCount(), 15);
    EXPECT_EQ(keyboard.TakeEvent().character, 'a');
    // Taking one event freed one place, so a press is accepted again.
    EXPECT_TRUE(keyboard.Press(HostKey::C, false));
}

// Reading each name back also proves uniqueness: if two keys shared a name, the lookup could
// return only one of them and the other would fail. The cast relies on the key values running from
// 0 to kHostKeyCount - 1 without gaps.
TEST(KeyNames, EveryKeyHasAUniqueNameThatReadsBack) {
    for (int i = 0; i < kHostKeyCount; ++i) {
        auto key = static_cast<HostKey>(i);
        auto back = HostKeyFromName(HostKeyName(key));
        ASSERT_TRUE(back.has_value()) << HostKeyName(key);
        EXPECT_EQ(*back, key);
    }
    EXPECT_FALSE(HostKeyFromName("Enterr").has_value());
}

}  // namespace
}  // namespace tilepad
