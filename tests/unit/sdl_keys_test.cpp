// SDL key events to the keyboard model: positions, layout characters,
// Alt+Enter, lost focus, and the pacing of key transitions.
#include <gtest/gtest.h>

#include <set>

#include "console/screen.h"
#include "platform/shared/sdl_keys.h"

namespace tilepad {
namespace {

// SDL scancodes are USB HID usage numbers.
constexpr int kSdlA = 4, kSdlReturn = 40, kSdlKpEnter = 88, kSdlRightAlt = 230, kSdlNumLock = 83, kSdlKp0 = 98,
              kSdlPause = 72, kSdlLeftGui = 227, kSdlNumScancodes = 512;

TEST(SdlKeyMapping, EveryPcKeyHasAnSdlPosition) {
    std::set<int> reached;
    for (int s = 0; s < kSdlNumScancodes; ++s) {
        if (auto key = HostKeyForSdlScancode(s)) reached.insert(static_cast<int>(*key));
    }
    for (int k = 0; k < kHostKeyCount; ++k) {
        EXPECT_TRUE(reached.count(k)) << HostKeyName(static_cast<HostKey>(k)) << " has no SDL scancode";
    }
}

TEST(SdlKeyMapping, PositionsThatLookAlikeStayApart) {
    struct Case {
        int scancode;
        std::optional<HostKey> key;
    };
    const Case cases[] = {
        {kSdlA, HostKey::A},           {kSdlReturn, HostKey::Enter}, {kSdlKpEnter, HostKey::KpEnter},
        {kSdlRightAlt, HostKey::RAlt}, {kSdlNumLock, HostKey::NumLock}, {kSdlKp0, HostKey::Kp0},
        {kSdlPause, HostKey::Pause},   {kSdlLeftGui, std::nullopt},  {-1, std::nullopt},
        {kSdlNumScancodes, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(HostKeyForSdlScancode(c.scancode), c.key) << c.scancode;
}

TEST(SdlKeyMapping, Utf8ToCodePage437) {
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

class KeyInputTest : public ::testing::Test {
protected:
    void SetUp() override { ResetConsole(nullptr); }
    Keyboard& keyboard() { return console.keyboard; }
    KeyEvent OnlyEvent() {
        EXPECT_EQ(keyboard().EventCount(), 1);
        return keyboard().HasEvent() ? keyboard().TakeEvent() : KeyEvent{};
    }
    KeyInput input;
};

TEST_F(KeyInputTest, LayoutCharacterFromTheTextThatFollows) {
    // A German layout: the key at the US y position types z.
    input.KeyDown(HostKey::Y, false, false, false);
    input.Text("z");
    input.DeliverAll();
    const KeyEvent e = OnlyEvent();
    EXPECT_EQ(e.character, 'z');
    EXPECT_EQ(e.scan, 21);  // still the scan code of its position
    EXPECT_EQ(keyboard().LastScanCode(), 21);
}

TEST_F(KeyInputTest, WithoutTextTheModelsTableDecides) {
    input.KeyDown(HostKey::Q, false, false, false);
    input.KeyDown(HostKey::W, false, false, false);  // q gets no text of its own
    input.Text("w");
    input.Flush();
    input.DeliverAll();
    ASSERT_EQ(keyboard().EventCount(), 2);
    EXPECT_EQ(keyboard().TakeEvent().character, 'q');
    EXPECT_EQ(keyboard().TakeEvent().character, 'w');
}

TEST_F(KeyInputTest, CharacterOutsideCodePage437FallsBackToThePosition) {
    input.KeyDown(HostKey::E, false, false, false);
    input.Text("\xE2\x82\xAC");  // €
    input.DeliverAll();
    EXPECT_EQ(OnlyEvent().character, 'e');
}

TEST_F(KeyInputTest, CtrlLetterIsNotHeldForText) {
    input.KeyDown(HostKey::LCtrl, false, false, true);
    input.KeyDown(HostKey::C, false, false, true);
    input.Text("c");  // an input method's stray text changes nothing
    input.DeliverAll();
    EXPECT_EQ(OnlyEvent().character, 3);
}

TEST_F(KeyInputTest, AltEnterStaysWithTheWindow) {
    EXPECT_EQ(input.KeyDown(HostKey::LAlt, false, false, false), KeyInput::Result::Queued);
    EXPECT_EQ(input.KeyDown(HostKey::Enter, false, true, false), KeyInput::Result::ToggleFullscreen);
    EXPECT_EQ(input.KeyDown(HostKey::Enter, true, true, false), KeyInput::Result::Queued);  // a repeat
    input.KeyUp(HostKey::LAlt);
    input.KeyUp(HostKey::Enter);  // Alt went up first: the Enter is still the window's
    input.KeyDown(HostKey::Enter, false, false, false);
    input.DeliverAll();
    // LAlt 56, its release 184, then the plain Enter's 28 and its key event.
    EXPECT_EQ(keyboard().BytesSent(), 3u);
    EXPECT_EQ(keyboard().LastScanCode(), 28);
    EXPECT_EQ(OnlyEvent().character, 13);
}

TEST_F(KeyInputTest, EachTransitionStaysForOnePass) {
    // A tap whose press and release arrive together.
    input.KeyDown(HostKey::Space, false, false, false);
    input.KeyUp(HostKey::Space);
    std::vector<int> seen;
    for (int ask = 0; ask < 2 * KeyInput::kAsksPerTransition + 1; ++ask) {
        input.Deliver();
        seen.push_back(keyboard().LastScanCode());
    }
    const std::vector<int> expected = {57, 57, 57, 185, 185, 185, 185};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(input.Waiting());
}

TEST_F(KeyInputTest, LostFocusReleasesWhatIsHeld) {
    input.KeyDown(HostKey::LShift, false, false, false);
    input.KeyDown(HostKey::Space, false, false, false);
    input.ReleaseAll();
    input.KeyUp(HostKey::Space);  // SDL's own release afterwards sends nothing more
    input.DeliverAll();
    EXPECT_FALSE(keyboard().ShiftHeld());
    EXPECT_FALSE(keyboard().IsDown(HostKey::Space));
    EXPECT_EQ(keyboard().BytesSent(), 4u);  // two presses, two releases
}

TEST_F(KeyInputTest, RepeatsArePressesAgain) {
    input.KeyDown(HostKey::Right, false, false, false);
    input.KeyDown(HostKey::Right, true, false, false);
    input.DeliverAll();
    ASSERT_EQ(keyboard().EventCount(), 2);
    EXPECT_EQ(keyboard().BytesSent(), 4u);  // 224 77, twice
    EXPECT_TRUE(keyboard().IsDown(HostKey::Right));
}

}  // namespace
}  // namespace tilepad
