// The terminal host's keys: the byte sequences of xterm and compatible
// terminals, tmux, the Linux console and the kitty keyboard protocol, cut
// into any pieces, and what reaches the keyboard model from them (a tap
// with its release after a pass, Ctrl and Alt held around a key).
#include <gtest/gtest.h>

#include "console/screen.h"
#include "platform/shared/key_queue.h"
#include "platform/terminal/terminal_host.h"
#include "platform/terminal/terminal_keys.h"

namespace tilepad {
namespace {

using Action = TerminalKeyEvent::Action;

// One expected key event. The defaults describe a plain press without modifiers or text, so a
// table row writes only what differs: {HostKey::C, false, false, true} is Ctrl with C. A row that
// leaves out the text demands an empty text, since the comparison covers that field as well.
struct Expected {
    Expected(HostKey k, bool s = false, bool a = false, bool c = false, std::string t = {},
             Action act = Action::Press)
        : key(k), shift(s), alt(a), ctrl(c), text(std::move(t)), action(act) {}
    HostKey key;
    bool shift, alt, ctrl;
    std::string text;
    Action action;
};

// Each call starts a fresh decoder, so no half-read sequence leaks from one case to the next. It
// feeds the bytes in one piece and does not report a timeout, so a lone trailing Esc would yield
// nothing here.
std::vector<TerminalInput> Decode(std::string_view bytes) {
    TerminalKeyDecoder decoder;
    std::vector<TerminalInput> out;
    decoder.Feed(bytes, out);
    return out;
}

// The trace prints the bytes in escaped form, because raw control bytes would garble a failure
// message. The ASSERT lines leave only this helper, so the caller's loop still goes on to its
// remaining rows.
void ExpectKey(std::string_view bytes, const Expected& want) {
    SCOPED_TRACE(::testing::PrintToString(std::string(bytes)));
    const auto got = Decode(bytes);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].isKey);
    const TerminalKeyEvent& k = got[0].key;
    // Comparing names instead of enum values makes a failure print readable keys.
    EXPECT_EQ(HostKeyName(k.key), HostKeyName(want.key));
    EXPECT_EQ(k.shift, want.shift);
    EXPECT_EQ(k.alt, want.alt);
    EXPECT_EQ(k.ctrl, want.ctrl);
    EXPECT_EQ(k.text, want.text);
    EXPECT_EQ(k.action, want.action);
}

TEST(TerminalKeyDecoder, SequencesOfTheCommonTerminals) {
    struct Case {
        // A view with its own length, because the Ctrl-Space row is a single NUL byte. Built from
        // a plain C string it would end at the NUL and be empty.
        std::string_view bytes;
        Expected want;
    };
    // The modifier parameter is 1 plus a bit sum of Shift 1, Alt 2 and Ctrl 4: 5 gives Ctrl, 3
    // gives Alt, and 8 gives all three. In the kitty rows a number after a colon in that parameter
    // is the event: 1 press, 2 repeat, 3 release. Where a base code is present it picks the
    // position and the text stays the layout's, so 113::97 is the A key typing q.
    const Case cases[] = {
        // Characters, and the control characters of Ctrl with a key.
        {"a", {HostKey::A, false, false, false, "a"}},
        {"A", {HostKey::A, true, false, false, "A"}},
        {" ", {HostKey::Space, false, false, false, " "}},
        {"?", {HostKey::Slash, true, false, false, "?"}},
        {"1", {HostKey::Digit1, false, false, false, "1"}},
        {"\xC3\xA9", {HostKey::Grave, false, false, false, "\xC3\xA9"}},  // é from another layout
        {"\r", {HostKey::Enter}},
        {"\t", {HostKey::Tab}},
        {"\x7f", {HostKey::Backspace}},
        {"\x08", {HostKey::Backspace}},
        {"\x03", {HostKey::C, false, false, true}},  // Ctrl-C: a key, not a signal
        {"\x01", {HostKey::A, false, false, true}},
        {"\x1a", {HostKey::Z, false, false, true}},
        {"\x0a", {HostKey::J, false, false, true}},
        {std::string_view("\0", 1), {HostKey::Space, false, false, true}},
        {"\x1bP", {HostKey::P, true, true, false}},
        {"\x1b]", {HostKey::RightBracket, false, true, false}},
        {"\x1c", {HostKey::Backslash, false, false, true}},
        {"\x1f", {HostKey::Minus, false, false, true}},
        // Alt: the key after an Esc.
        {"\x1bx", {HostKey::X, false, true, false}},
        {"\x1bX", {HostKey::X, true, true, false}},
        {"\x1b\x03", {HostKey::C, false, true, true}},
        {"\x1b\r", {HostKey::Enter, false, true, false}},
        // xterm, tmux: cursor keys in normal and application mode, modifiers.
        {"\x1b[A", {HostKey::Up}},
        {"\x1b[B", {HostKey::Down}},
        {"\x1b[C", {HostKey::Right}},
        {"\x1b[D", {HostKey::Left}},
        {"\x1bOA", {HostKey::Up}},
        {"\x1bOD", {HostKey::Left}},
        {"\x1b[1;5C", {HostKey::Right, false, false, true}},
        {"\x1b[1;3D", {HostKey::Left, false, true, false}},
        {"\x1b[1;2A", {HostKey::Up, true}},
        {"\x1b[1;8B", {HostKey::Down, true, true, true}},
        {"\x1b\x1b[A", {HostKey::Up, false, true, false}},  // rxvt's Alt
        {"\x1b[H", {HostKey::Home}},
        {"\x1b[F", {HostKey::End}},
        {"\x1bOH", {HostKey::Home}},
        {"\x1bOF", {HostKey::End}},
        {"\x1b[1~", {HostKey::Home}},  // tmux, the Linux console
        {"\x1b[4~", {HostKey::End}},
        {"\x1b[7~", {HostKey::Home}},  // rxvt
        {"\x1b[8~", {HostKey::End}},
        {"\x1b[2~", {HostKey::Ins}},
        {"\x1b[3~", {HostKey::Del}},
        {"\x1b[3;5~", {HostKey::Del, false, false, true}},
        {"\x1b[5~", {HostKey::PgUp}},
        {"\x1b[6~", {HostKey::PgDn}},
        {"\x1b[6;5~", {HostKey::PgDn, false, false, true}},
        // Function keys: xterm, old xterm and rxvt, the Linux console.
        {"\x1bOP", {HostKey::F1}},
        {"\x1bOQ", {HostKey::F2}},
        {"\x1bOR", {HostKey::F3}},
        {"\x1bOS", {HostKey::F4}},
        {"\x1b[1;2P", {HostKey::F1, true}},
        {"\x1b[11~", {HostKey::F1}},
        {"\x1b[12~", {HostKey::F2}},
        {"\x1b[[A", {HostKey::F1}},
        {"\x1b[[E", {HostKey::F5}},
        {"\x1b[15~", {HostKey::F5}},
        {"\x1b[17~", {HostKey::F6}},
        {"\x1b[21~", {HostKey::F10}},
        {"\x1b[23~", {HostKey::F11}},
        {"\x1b[24;5~", {HostKey::F12, false, false, true}},
        {"\x1b[Z", {HostKey::Tab, true}},
        // xterm's modifyOtherKeys.
        {"\x1b[27;5;105~", {HostKey::I, false, false, true}},
        // The kitty keyboard protocol: code[:shifted[:base]] ; modifiers[:event] ; text.
        {"\x1b[97u", {HostKey::A, false, false, false, "a"}},
        {"\x1b[97;;97u", {HostKey::A, false, false, false, "a"}},
        {"\x1b[97:65;2;65u", {HostKey::A, true, false, false, "A"}},
        {"\x1b[97;1:3u", {HostKey::A, false, false, false, "", Action::Release}},
        {"\x1b[97;1:2;97u", {HostKey::A, false, false, false, "a", Action::Repeat}},
        {"\x1b[99;5u", {HostKey::C, false, false, true}},
        {"\x1b[32;1:1;32u", {HostKey::Space, false, false, false, " "}},
        {"\x1b[32;1:3u", {HostKey::Space, false, false, false, "", Action::Release}},
        {"\x1b[113::97;1;113u", {HostKey::A, false, false, false, "q"}},  // q on the US a key (AZERTY)
        {"\x1b[233::50;1;233u", {HostKey::Digit2, false, false, false, "\xC3\xA9"}},  // é on the 2 key
        {"\x1b[27u", {HostKey::Esc}},
        {"\x1b[13;1:3u", {HostKey::Enter, false, false, false, "", Action::Release}},
        {"\x1b[127u", {HostKey::Backspace}},
        {"\x1b[57441u", {HostKey::LShift}},
        {"\x1b[57442;5:3u", {HostKey::LCtrl, false, false, true, "", Action::Release}},
        {"\x1b[57449u", {HostKey::RAlt}},
        {"\x1b[57399u", {HostKey::Kp0}},
        {"\x1b[57414u", {HostKey::KpEnter}},
        {"\x1b[57419u", {HostKey::Up}},
        {"\x1b[1;1:3A", {HostKey::Up, false, false, false, "", Action::Release}},
        {"\x1b[1;1:3P", {HostKey::F1, false, false, false, "", Action::Release}},
        {"\x1b[13~", {HostKey::F3}},
        {"\x1b[2;1:3~", {HostKey::Ins, false, false, false, "", Action::Release}},
    };
    for (const Case& c : cases) ExpectKey(c.bytes, c.want);
}

// The mark belongs to the single event, which lets a caller tell a terminal that reports releases
// from one that sends plain bytes.
TEST(TerminalKeyDecoder, KittyReleasesAreMarked) {
    const auto got = Decode("\x1b[97;1:3u");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].key.releases);
    EXPECT_FALSE(Decode("a")[0].key.releases);
}

// Replies share the input stream with keys and must come out as replies, not as typed characters.
// Numbers that only identify the reply are dropped from the values: 6;16;8t leaves {16, 8}, and
// the i=31 of a graphics answer leaves none. The ok field is true only for the graphics answer
// that says OK.
TEST(TerminalKeyDecoder, RepliesToTheHostsQuestions) {
    struct Case {
        const char* bytes;
        TerminalReply::Kind kind;
        std::vector<int> values;
        bool ok;
    };
    const Case cases[] = {
        {"\x1b[?62;4;22c", TerminalReply::Kind::DeviceAttributes, {62, 4, 22}, false},
        {"\x1b[?6c", TerminalReply::Kind::DeviceAttributes, {6}, false},
        {"\x1b[?1u", TerminalReply::Kind::KeyboardFlags, {1}, false},
        {"\x1b[?0u", TerminalReply::Kind::KeyboardFlags, {0}, false},
        {"\x1b_Gi=31;OK\x1b\\", TerminalReply::Kind::GraphicsAnswer, {}, true},
        {"\x1b_Gi=31;ENOENT:bad\x1b\\", TerminalReply::Kind::GraphicsAnswer, {}, false},
        {"\x1b[6;16;8t", TerminalReply::Kind::CellPixels, {16, 8}, false},
        {"\x1b[O", TerminalReply::Kind::FocusOut, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
        const auto got = Decode(c.bytes);
        ASSERT_EQ(got.size(), 1u);
        ASSERT_FALSE(got[0].isKey);
        EXPECT_EQ(got[0].reply.kind, c.kind);
        EXPECT_EQ(got[0].reply.values, c.values);
        EXPECT_EQ(got[0].reply.ok, c.ok);
    }
    // Sequences the host has no use for are passed over.
    EXPECT_TRUE(Decode("\x1b[200~").empty());
    // The dollar sign is an intermediate byte, so the sequence runs on to the y. Ending it earlier
    // would leave a stray y as a typed key.
    EXPECT_TRUE(Decode("\x1b[?1;2$y").empty());
    // The whole string up to its terminator has to go, or the letters of its payload would arrive
    // as keystrokes.
    EXPECT_TRUE(Decode("\x1b_Xignored\x1b\\").empty());
}

// A read from a terminal can end anywhere, so the decoder must keep an unfinished sequence until
// the next Feed. The stream holds eight items: Ctrl-Right, a, F12, é, F1, the release of a, a
// graphics answer and q. Cutting it at each byte also splits the two bytes of é and the terminator
// of the answer.
TEST(TerminalKeyDecoder, PiecesWaitForTheirRest) {
    const std::string stream = "\x1b[1;5Ca\x1b[24~\xC3\xA9\x1bOP\x1b[97;1:3u\x1b_Gi=1;OK\x1b\\q";
    const auto whole = Decode(stream);
    ASSERT_EQ(whole.size(), 8u);
    // Starts at 1 and stops before the size, so both pieces hold at least one byte.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        TerminalKeyDecoder decoder;
        std::vector<TerminalInput> out;
        decoder.Feed(std::string_view(stream).substr(0, cut), out);
        decoder.Feed(std::string_view(stream).substr(cut), out);
        // Has to stop the test on a mismatch, because the loop below indexes both vectors with the
        // same i.
        ASSERT_EQ(out.size(), whole.size()) << "cut at " << cut;
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].isKey, whole[i].isKey);
            EXPECT_EQ(out[i].key, whole[i].key) << "cut at " << cut << ", item " << i;
        }
    }
}

// An Esc byte may be the key itself or the start of a sequence, and the decoder cannot tell from
// the byte alone. It holds the Esc and reports it through EscapeWaiting; the key comes out only
// when the caller says that time has run out.
TEST(TerminalKeyDecoder, LoneEscapeIsTheEscKeyOnceNothingFollows) {
    TerminalKeyDecoder decoder;
    std::vector<TerminalInput> out;
    decoder.Feed("\x1b", out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(decoder.EscapeWaiting());
    decoder.EscapeTimedOut(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].key.key, HostKey::Esc);
    EXPECT_FALSE(decoder.EscapeWaiting());
    // Garbage does not stall what follows it.
    out.clear();
    // The literal is split because a hex escape takes in as many hex digits as follow: unsplit,
    // \x01b would be read as one byte, 0x1b, and \xFFc would not fit in a byte.
    decoder.Feed("\x1b[\x01" "b\xFF" "c", out);
    ASSERT_FALSE(out.empty());
    // Only the last key is fixed here. What the broken bytes before it turn into is left open.
    EXPECT_EQ(out.back().key.key, HostKey::C);
}

// The keyboard model behind the terminal: what the editor reads, pass by pass.
class TerminalFeedTest : public ::testing::Test {
protected:
    // The console is shared between tests, so a key left down or an unread event would carry over
    // without this reset.
    void SetUp() override { ResetConsole(nullptr); }

    // Runs `passes` main-loop passes (three keyboard asks each) and records
    // the last scan code seen at each ask.
    std::vector<int> Asks(int asks) {
        std::vector<int> seen;
        for (int i = 0; i < asks; ++i) {
            // Delivers before reading, so entry i shows the state just after ask i. One round is
            // one ask: Asks(6) covers two passes of three.
            keys.Deliver(console);
            seen.push_back(console.keyboard.LastScanCode());
        }
        return seen;
    }
    // The decoder lives for this call only, so the bytes must hold complete sequences, while the
    // queue keeps its state between calls. With releases false a key is queued as a tap with its
    // own release; with true the release is left to the terminal.
    void Feed(std::string_view bytes, bool releases = false) {
        TerminalKeyDecoder decoder;
        std::vector<TerminalInput> out;
        decoder.Feed(bytes, out);
        for (const auto& in : out) FeedTerminalKey(in.key, releases, keys);
    }

    // Keys wait here between Feed and Asks; nothing reaches the console's keyboard until Deliver
    // is called.
    KeyQueue keys;
};

TEST_F(TerminalFeedTest, ATapIsAPressThenItsReleaseAPassLater) {
    Feed(" ");
    const auto seen = Asks(6);
    EXPECT_EQ(seen[0], 57);  // Space down: the scan code test places ground
    EXPECT_EQ(seen[2], 57);
    // The press stays visible for asks 0 to 2 and the release follows at ask 3, so code that polls
    // the scan code once a pass cannot miss the tap. A release is the press code plus 128, here
    // 185.
    EXPECT_EQ(seen[3], 57 + 128);
    ASSERT_TRUE(console.keyboard.HasEvent());
    EXPECT_EQ(console.keyboard.TakeEvent().character, ' ');
    EXPECT_FALSE(keys.Waiting());
}

TEST_F(TerminalFeedTest, CtrlAndAltAreHeldAroundTheKey) {
    Feed("\x03");
    // Four transitions, Ctrl down, C down and both releases, fit into 12 asks at three asks each.
    Asks(12);
    ASSERT_TRUE(console.keyboard.HasEvent());
    EXPECT_EQ(console.keyboard.TakeEvent().character, 3);  // the line editor's break
    // Ctrl must be up again before the next key, or the Alt-X below would arrive with Ctrl held as
    // well.
    EXPECT_FALSE(console.keyboard.CtrlHeld());
    Feed("\x1bx");
    Asks(12);
    ASSERT_TRUE(console.keyboard.HasEvent());
    const KeyEvent alt = console.keyboard.TakeEvent();
    // An Alt combination has no character, so a reader has to tell it by its scan code.
    EXPECT_EQ(alt.character, 0);
    EXPECT_EQ(alt.scan, 45);  // Alt-X
    EXPECT_FALSE(console.keyboard.AltHeld());
}

TEST_F(TerminalFeedTest, CharactersArriveAsTheTerminalTypedThem) {
    Feed("Aé\x1b[A\x1b[1;2P");
    // Four keys with at most one modifier each make no more than 16 transitions, or 48 asks, so 60
    // empties the queue.
    Asks(60);
    std::vector<std::pair<int, int>> events;
    while (console.keyboard.HasEvent()) {
        const KeyEvent e = console.keyboard.TakeEvent();
        // The character alone would not do: Up and Shift-F1 both give 0 and differ only in the
        // scan code. é arrives as 130, its code page 437 value, at the Grave position, scan code
        // 41.
        events.push_back({e.character, e.scan});
    }
    const std::vector<std::pair<int, int>> want = {
        {'A', 30}, {130, 41}, {0, 72}, {0, 84},  // Shift-F1 is 84
    };
    EXPECT_EQ(events, want);
}

TEST_F(TerminalFeedTest, ReleasesOfTheKittyProtocolAreTheTerminals) {
    // Space held: press, repeats, and no release until the terminal says so.
    Feed("\x1b[32;1:1;32u\x1b[32;1:2;32u", true);
    // Twelve asks would be ample for a tap's release to come through, so a Space still down
    // afterwards shows that none was queued.
    Asks(12);
    EXPECT_TRUE(console.keyboard.IsDown(HostKey::Space));
    EXPECT_EQ(console.keyboard.LastScanCode(), 57);
    // The decoder is new for this call, but the Space is still held in the keyboard model, and
    // this release is what ends it.
    Feed("\x1b[32;1:3u", true);
    Asks(6);
    EXPECT_FALSE(console.keyboard.IsDown(HostKey::Space));
    EXPECT_EQ(console.keyboard.LastScanCode(), 57 + 128);
}

}  // namespace
}  // namespace tilepad
