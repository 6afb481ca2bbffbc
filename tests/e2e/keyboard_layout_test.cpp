// The window on German and French keyboards (and the US one) in Xvfb:
// physical keys by X keycode, the server's layout set with setxkbmap, the
// characters read back from the window's glyphs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/shared/screen_text.h"
#include "tests/e2e/x_session.h"

namespace tilepad::e2e {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// X keycodes of the PC keyboard's positions (evdev).
constexpr const char* kAltGr = "108";  // the right Alt
constexpr const char* kCtrl = "37";
constexpr const char* kShift = "50";

Args Tap(const char* code) { return {"key", code}; }
Args With(const char* modifier, const char* code) { return {"keydown", modifier, "key", code, "keyup", modifier}; }
Args AltGr(const char* code) { return With(kAltGr, code); }
Args Ctrl(const char* code) { return With(kCtrl, code); }
Args Shift(const char* code) { return With(kShift, code); }
Args Join(const std::vector<Args>& parts) {
    Args all;
    for (const Args& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct LayoutCase {
    const char* layout;
    Args keys;                  // typed at the name prompt
    std::vector<int> expected;  // the codes stored, in order
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.layout; }

class LayoutSession : public ::testing::Test {
protected:
    void Start(const std::string& layout) {
        const std::string missing = MissingTools();
        if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (Debian packages xvfb and xdotool)";
        std::string error;
        ASSERT_TRUE(session.StartServer(error)) << error;
        session.StartWindowManager(error);
        ASSERT_TRUE(session.SetLayout(layout, error)) << error;
        ASSERT_TRUE(session.Launch(TILEPAD_BINARY, error)) << error;
        const DecodedScreen s = Wait([](const DecodedScreen& d) { return d.Row(1).compare(14, 7, "p.x= 8 ") == 0; });
        ASSERT_EQ(s.Row(1).substr(14, 7), "p.x= 8 ");
    }
    DecodedScreen Wait(const std::function<bool(const DecodedScreen&)>& ready) {
        return session.WaitForScreen(7, ready, std::chrono::seconds(10));
    }
    // s opens the save screen's name prompt.
    void OpenNamePrompt() {
        ASSERT_TRUE(session.Physical(Tap("39")));  // s, on all three layouts
        const DecodedScreen s =
            Wait([](const DecodedScreen& d) { return d.Row(4).rfind("Enter level name: ", 0) == 0; });
        ASSERT_EQ(s.Row(4).substr(0, 18), "Enter level name: ");
    }
    // The codes shown on row 4 after the name prompt.
    static std::vector<int> Typed(const DecodedScreen& s, std::size_t count) {
        std::vector<int> codes;
        for (std::size_t i = 0; i < count; ++i) codes.push_back(CellCharacter(*s.screen, 4, 19 + static_cast<int>(i)));
        return codes;
    }
    XSession session;
};

class TypingOnALayout : public LayoutSession, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(TypingOnALayout, AltGrDeadKeysAndCtrlLettersArriveAsTheLayoutTypesThem) {
    const LayoutCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(c.layout));
    ASSERT_NO_FATAL_FAILURE(OpenNamePrompt());
    ASSERT_TRUE(session.Physical(c.keys));
    // The next cell holds the line editor's cursor: the text has ended.
    const std::size_t n = c.expected.size();
    const DecodedScreen s = Wait([&](const DecodedScreen& d) { return Typed(d, n) == c.expected; });
    EXPECT_EQ(Typed(s, n), c.expected);
    EXPECT_EQ(CellCharacter(*s.screen, 4, 19 + static_cast<int>(n)), 219) << "nothing more was stored";
    ASSERT_TRUE(session.CloseWindow());
    EXPECT_EQ(session.WaitForExit(std::chrono::seconds(10)), std::optional<int>(0));
    EXPECT_EQ(session.StandardOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, TypingOnALayout,
    ::testing::Values(
        // US: the characters with Shift; the right Alt is Alt (a beep, nothing
        // stored); Ctrl+A and Ctrl+Z.
        LayoutCase{"us",
                   Join({Tap("51"), Shift("11"), Shift("34"), Shift("35"), Tap("34"), Tap("35"), Shift("51"),
                         Shift("49"), AltGr("24"), Ctrl("38"), Ctrl("52")}),
                   {'\\', '@', '{', '}', '[', ']', '|', '~', 1, 26}},
        // German: AltGr with ß q 7 0 8 9 < +, ´ then e, Ctrl with a and z
        // (z is on the US y key).
        LayoutCase{"de",
                   Join({AltGr("20"), AltGr("24"), AltGr("16"), AltGr("19"), AltGr("17"), AltGr("18"), AltGr("94"),
                         AltGr("35"), Tap("21"), Tap("26"), Ctrl("38"), Ctrl("29")}),
                   {'\\', '@', '{', '}', '[', ']', '|', '~', 130, 1, 26}},
        // French: AltGr with 8 0 4 = 5 ) 6 2 3, ^ then e, Ctrl with a and z
        // (on the US q and w keys).
        LayoutCase{"fr",
                   Join({AltGr("17"), AltGr("19"), AltGr("13"), AltGr("21"), AltGr("14"), AltGr("20"), AltGr("15"),
                         AltGr("11"), AltGr("12"), Tap("34"), Tap("26"), Ctrl("24"), Ctrl("25")}),
                   {'\\', '@', '{', '}', '[', ']', '|', '~', '#', 136, 1, 26}}),
    [](const ::testing::TestParamInfo<LayoutCase>& p) { return std::string(p.param.layout); });

// The reason it matters: a path at the name prompt, typed with AltGr.
TEST_F(LayoutSession, ABackslashPathOnAGermanKeyboardSavesIntoTheSubfolder) {
    ASSERT_NO_FATAL_FAILURE(Start("de"));
    fs::create_directory(fs::path(session.Folder()) / "SUB");
    ASSERT_NO_FATAL_FAILURE(OpenNamePrompt());
    // s u b \ l v 3, then Enter.
    ASSERT_TRUE(session.Physical(Join({Tap("39"), Tap("30"), Tap("56"), AltGr("20"), Tap("46"), Tap("55"), Tap("12")})));
    const DecodedScreen typed =
        Wait([](const DecodedScreen& d) { return d.Row(4).substr(0, 25) == "Enter level name: sub\\lv3"; });
    EXPECT_EQ(typed.Row(4).substr(0, 25), "Enter level name: sub\\lv3");
    ASSERT_TRUE(session.Physical(Tap("36")));
    // "SAVED!" flashes by when the Enter of the name is still the
    // keyboard's last byte as its wait begins, and waits for an Enter when
    // not: either way the editor comes back.
    const fs::path folder = session.Folder();
    auto editor = [](const DecodedScreen& d) { return d.Row(1).compare(14, 7, "p.x= 8 ") == 0; };
    DecodedScreen after = Wait([&](const DecodedScreen& d) {
        return fs::is_regular_file(folder / "SUB" / "LV3.ENE") && (editor(d) || d.Row(6).rfind("SAVED!", 0) == 0);
    });
    if (!editor(after) && after.Row(6).rfind("SAVED!", 0) == 0) {
        ASSERT_TRUE(session.Physical(Tap("36")));
        after = Wait(editor);
    }
    EXPECT_TRUE(editor(after)) << after.Row(1);
    for (const char* name : {"LV3.DAT", "LV3.PNT", "LV3.ENE"}) {
        EXPECT_TRUE(fs::is_regular_file(folder / "SUB" / name)) << name;
        EXPECT_FALSE(fs::exists(folder / name)) << name << " beside the subfolder";
    }
    ASSERT_TRUE(session.CloseWindow());
    EXPECT_EQ(session.WaitForExit(std::chrono::seconds(10)), std::optional<int>(0));
}

}  // namespace
}  // namespace tilepad::e2e
