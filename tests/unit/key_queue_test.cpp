// The key queue every host feeds, to the keyboard model: layout characters,
// Alt+Enter, lost focus, the pacing of key transitions, a script's pace.
#include <gtest/gtest.h>

#include "console/screen.h"
#include "platform/shared/key_queue.h"

namespace tilepad {
namespace {

TEST(KeyText, Utf8ToCodePage437) {
    struct Case {
        const char* text;
        std::optional<std::uint8_t> code;
    };
    const Case cases[] = {
        {"a", 'a'},           {"\"", '"'},          {"\xC3\xA9", 130},  // é
        {"\xC3\x9F", 225},    // ß
        {"\xC2\xA3", 156},    // £
        {"\xE2\x98\xBA", 1},  // ☺
        {"\xE2\x82\xAC", std::nullopt},  // € is not in code page 437
        {"\xF0\x9F\x98\x80", std::nullopt}, {"", std::nullopt}, {"\xC3", std::nullopt},
        {"\xC3(", std::nullopt}, {"ab", 'a'},
    };
    for (const Case& c : cases) EXPECT_EQ(Cp437FromUtf8(c.text), c.code) << c.text;
}

class KeyQueueTest : public ::testing::Test {
protected:
    void SetUp() override { ResetConsole(nullptr); }
    Keyboard& keyboard() { return console.keyboard; }
    KeyEvent OnlyEvent() {
        EXPECT_EQ(keyboard().EventCount(), 1);
        return keyboard().HasEvent() ? keyboard().TakeEvent() : KeyEvent{};
    }
    KeyQueue input;
};

TEST_F(KeyQueueTest, LayoutCharacterFromTheTextThatFollows) {
    // A German layout: the key at the US y position types z.
    input.KeyDown(HostKey::Y, false, false, false);
    input.Text("z");
    input.DeliverAll(console);
    const KeyEvent e = OnlyEvent();
    EXPECT_EQ(e.character, 'z');
    EXPECT_EQ(e.scan, 21);  // still the scan code of its position
    EXPECT_EQ(keyboard().LastScanCode(), 21);
}

TEST_F(KeyQueueTest, WithoutTextTheModelsTableDecides) {
    input.KeyDown(HostKey::Q, false, false, false);
    input.KeyDown(HostKey::W, false, false, false);  // q gets no text of its own
    input.Text("w");
    input.Flush();
    input.DeliverAll(console);
    ASSERT_EQ(keyboard().EventCount(), 2);
    EXPECT_EQ(keyboard().TakeEvent().character, 'q');
    EXPECT_EQ(keyboard().TakeEvent().character, 'w');
}

TEST_F(KeyQueueTest, CharacterOutsideCodePage437FallsBackToThePosition) {
    input.KeyDown(HostKey::E, false, false, false);
    input.Text("\xE2\x82\xAC");  // €
    input.DeliverAll(console);
    EXPECT_EQ(OnlyEvent().character, 'e');
}

TEST_F(KeyQueueTest, CtrlLetterIsNotHeldForText) {
    input.KeyDown(HostKey::LCtrl, false, false, true);
    input.KeyDown(HostKey::C, false, false, true);
    input.Text("c");  // an input method's stray text changes nothing
    input.DeliverAll(console);
    EXPECT_EQ(OnlyEvent().character, 3);
}

TEST_F(KeyQueueTest, AltEnterStaysWithTheWindow) {
    EXPECT_EQ(input.KeyDown(HostKey::LAlt, false, false, false), KeyQueue::Result::Queued);
    EXPECT_EQ(input.KeyDown(HostKey::Enter, false, true, false), KeyQueue::Result::ToggleFullscreen);
    EXPECT_EQ(input.KeyDown(HostKey::Enter, true, true, false), KeyQueue::Result::Queued);  // a repeat
    input.KeyUp(HostKey::LAlt);
    input.KeyUp(HostKey::Enter);  // Alt went up first: the Enter is still the window's
    input.KeyDown(HostKey::Enter, false, false, false);
    input.DeliverAll(console);
    // LAlt 56, its release 184, then the plain Enter's 28 and its key event.
    EXPECT_EQ(keyboard().BytesSent(), 3u);
    EXPECT_EQ(keyboard().LastScanCode(), 28);
    EXPECT_EQ(OnlyEvent().character, 13);
}

TEST_F(KeyQueueTest, EachTransitionStaysForOnePass) {
    // A tap whose press and release arrive together.
    input.KeyDown(HostKey::Space, false, false, false);
    input.KeyUp(HostKey::Space);
    std::vector<int> seen;
    for (int ask = 0; ask < 2 * KeyQueue::kAsksPerTransition + 1; ++ask) {
        input.Deliver(console);
        seen.push_back(keyboard().LastScanCode());
    }
    const std::vector<int> expected = {57, 57, 57, 185, 185, 185, 185};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(input.Waiting());
}

TEST_F(KeyQueueTest, LostFocusReleasesWhatIsHeld) {
    input.KeyDown(HostKey::LShift, false, false, false);
    input.KeyDown(HostKey::Space, false, false, false);
    input.ReleaseAll();
    input.KeyUp(HostKey::Space);  // SDL's own release afterwards sends nothing more
    input.DeliverAll(console);
    EXPECT_FALSE(keyboard().ShiftHeld());
    EXPECT_FALSE(keyboard().IsDown(HostKey::Space));
    EXPECT_EQ(keyboard().BytesSent(), 4u);  // two presses, two releases
}

TEST_F(KeyQueueTest, RepeatsArePressesAgain) {
    input.KeyDown(HostKey::Right, false, false, false);
    input.KeyDown(HostKey::Right, true, false, false);
    input.DeliverAll(console);
    ASSERT_EQ(keyboard().EventCount(), 2);
    EXPECT_EQ(keyboard().BytesSent(), 4u);  // 224 77, twice
    EXPECT_TRUE(keyboard().IsDown(HostKey::Right));
}

// A script's transitions come paced by its lines: each reaches the keyboard
// at its own ask, with the layout the script gives, and a release of a key
// that is not down still reaches the keyboard model (as it did before the
// scripted host used the queue).
TEST_F(KeyQueueTest, ScriptedTransitionsReachTheKeyboardAtTheirOwnAsk) {
    input.asksPerTransition = 1;
    LayoutKey at = LayoutKey::Character(64);
    std::vector<int> seen;
    input.Scripted(HostKey::Q, true, false, at);
    input.Deliver(console);
    seen.push_back(keyboard().LastScanCode());
    input.Scripted(HostKey::Q, false, false);
    input.Deliver(console);
    seen.push_back(keyboard().LastScanCode());
    input.Scripted(HostKey::W, false, false);
    input.Deliver(console);
    seen.push_back(keyboard().LastScanCode());
    EXPECT_EQ(seen, (std::vector<int>{16, 16 + 128, 17 + 128}));
    ASSERT_EQ(keyboard().EventCount(), 1);
    EXPECT_EQ(keyboard().TakeEvent().character, 64);
    EXPECT_FALSE(input.Waiting());
}

}  // namespace
}  // namespace tilepad
