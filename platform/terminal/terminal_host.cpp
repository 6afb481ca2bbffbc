#include "platform/terminal/terminal_host.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "console/screen.h"
#include "platform/shared/host_base.h"
#include "platform/shared/key_queue.h"
#include "platform/terminal/terminal_image.h"
#include "platform/terminal/terminal_picture.h"
#include "platform/terminal/terminal_session.h"

namespace tilepad {

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// See docs/deliberate.md, V7.
// A lone Esc followed by nothing for this long is the Esc key, not the
// start of a sequence cut in two.
constexpr auto kEscapeWait = Milliseconds(50);
// How long the terminal may take to answer the questions at start-up.
constexpr auto kProbeWait = Milliseconds(500);
constexpr int kForever = HostBase::kForever;
// The bytes of the largest picture of characters (120 x 50 cells, each
// placed and coloured in true colour), with room to spare.
constexpr std::size_t kOutputRoom = 512 * 1024;

// See docs/deliberate.md, V2.
// The kitty keyboard protocol's flags: unambiguous codes, press, repeat
// and release, the US key of each, all keys as codes, the typed text.
constexpr int kKeyboardFlags = 1 | 2 | 4 | 8 | 16;

struct Capabilities {
    bool kittyKeyboard = false;
    bool kittyGraphics = false;
    bool sixel = false;
    int cellWidth = 0, cellHeight = 0;    // one cell in screen pixels, when the terminal said
    int windowWidth = 0, windowHeight = 0;  // the text area in screen pixels
    bool answered = false;  // the terminal answered the device attributes
    bool titles = false;    // the window title escapes are understood (not the Linux console)
    bool multiplexer = false;  // inside tmux or screen
};

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The image protocol to draw with, if any, and a terminal cell's pixels.
std::unique_ptr<TerminalImage> ImageFor(const Capabilities& caps, const TerminalSession& session) {
    if (!caps.kittyGraphics && !caps.sixel) return nullptr;
    int cellWidth = caps.cellWidth, cellHeight = caps.cellHeight;
    if ((cellWidth <= 0 || cellHeight <= 0) && caps.windowWidth > 0 && caps.windowHeight > 0) {
        int columns = 0, rows = 0;
        session.Size(columns, rows);
        cellWidth = caps.windowWidth / columns;
        cellHeight = caps.windowHeight / rows;
    }
    if (cellWidth <= 0 || cellHeight <= 0) return nullptr;
    return std::make_unique<TerminalImage>(
        caps.kittyGraphics ? TerminalImage::Protocol::Kitty : TerminalImage::Protocol::Sixel, cellWidth, cellHeight);
}

// See docs/deliberate.md, V3: changes are written at most every
// HostBase::kPresentGap, and before the host blocks.
class TerminalHost : public HostBase {
public:
    TerminalHost(TerminalSession session, Capabilities caps, TerminalStyle style,
                 std::vector<TerminalInput> early)
        : session_(std::move(session)), caps_(caps), picture_(style), image_(ImageFor(caps, session_)),
          cellsKnown_(caps.cellWidth > 0 && caps.cellHeight > 0) {
        keys.keepAltEnter = false;
        out_.reserve(kOutputRoom);
        LearnCellPixels(true);
        for (const TerminalInput& in : early) Handle(in);
    }
    ~TerminalHost() override { session_.End(); }

    void Beep() override {
        if (shown_ && !session_.Write("\a")) lost_ = true;
    }
    // See docs/deliberate.md, V5: the terminal is the console of the end's report.
    bool StdioIsConsole() const override { return true; }

protected:
    bool PumpEvents(Console&) override { return PumpInput(); }
    bool Present(const Console& screen) override;
    bool Block(Console&, int milliseconds) override;
    std::optional<int> UserGone() const override {
        if (lost_) return 1;
        return std::nullopt;
    }
    bool Ready(const Console&) const override { return shown_ && !lost_; }
    bool NeedsRedraw() const override { return needClear_; }
    void AskStarting(Console& screen, KeyboardAsk) override {
        if (!shown_ && screen.screenMode != 0) Show();
    }
    // The title with the keeper's notice, as the window's title bar shows it.
    void ShowTitle(const std::string& title, const DocumentState&) override {
        title_ = title;
        if (shown_) WriteTitle();
    }
    void Ended(Console&) override {
        // The terminal's own title back (popped from its title stack).
        if (titlePushed_ && !lost_) session_.Write("\x1b[23;2t");
        session_.End();
    }

private:
    void Show() {
        session_.EnterScreen(caps_.kittyKeyboard ? kKeyboardFlags : 0, caps_.kittyKeyboard,
                             image_ ? image_->Remove() : std::string());
        shown_ = true;
        needClear_ = true;
        if (!title_.empty()) WriteTitle();
    }
    // See docs/deliberate.md, H7.
    void WriteTitle() {
        if (!caps_.titles || lost_) return;
        std::string out;
        if (!titlePushed_) {
            out = "\x1b[22;2t";
            titlePushed_ = true;
        }
        out += "\x1b]2;";
        for (char c : title_) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
        out += "\x1b\\";
        if (!session_.Write(out)) lost_ = true;
    }
    void Handle(const TerminalInput& in) {
        if (in.isKey) {
            FeedTerminalKey(in.key, caps_.kittyKeyboard, keys);
        } else if (in.reply.kind == TerminalReply::Kind::FocusOut) {
            keys.ReleaseAll();
        } else if (in.reply.kind == TerminalReply::Kind::CellPixels && in.reply.values[0] > 0 &&
                   in.reply.values[1] > 0) {
            // A new font size: the picture's scale (or its layout in
            // characters) is worked out again.
            if (image_) image_ = std::make_unique<TerminalImage>(image_->Kind(), in.reply.values[1], in.reply.values[0]);
            picture_.SetCellPixels(in.reply.values[1], in.reply.values[0]);
            cellsKnown_ = true;
            needClear_ = true;
        }
    }
    bool PumpInput();
    // See docs/deliberate.md, V8: the cells' shape picks the layout in
    // characters. The terminal's answer to `CSI 16 t` first (asked again
    // after each resize); else the text area's pixels (its answer to
    // `CSI 14 t`, at start only) or the device's, divided by the cells. A
    // multiplexer's device sizes are left alone: tmux makes up 16 x 32
    // cells where it has not been told.
    void LearnCellPixels(bool starting) {
        if (cellsKnown_) {
            if (starting) picture_.SetCellPixels(caps_.cellWidth, caps_.cellHeight);
            return;
        }
        int columns = 0, rows = 0, width = 0, height = 0;
        session_.Size(columns, rows);
        if (starting && caps_.windowWidth > 0 && caps_.windowHeight > 0) {
            width = caps_.windowWidth;
            height = caps_.windowHeight;
        } else if (!caps_.multiplexer) {
            session_.PixelSize(width, height);
        }
        // (Where nothing is told now, what was learnt at start stands.)
        if (width > 0 && height > 0 && columns > 0 && rows > 0) picture_.SetCellPixels(width / columns, height / rows);
    }

    TerminalSession session_;
    Capabilities caps_;
    TerminalKeyDecoder decoder_;
    TerminalPicture picture_;
    std::unique_ptr<TerminalImage> image_;
    bool imageShown_ = false;  // the picture is the image, not characters
    bool cellsKnown_ = false;  // the terminal tells its cells' size in pixels
    bool imageFailed_ = false;  // out of memory for the image: characters from now on
    std::vector<TerminalInput> inputs_;
    std::string bytes_;
    // See docs/deliberate.md, V10: what a present writes, with room for a
    // whole picture of characters made once.
    std::string out_;
    bool shown_ = false;
    bool lost_ = false;
    bool needClear_ = true;
    bool tooSmallShown_ = false;
    std::string title_;
    bool titlePushed_ = false;
    int columns_ = 80, rows_ = 24;
    int shownMode_ = -1, top_ = 0, left_ = 0;
    Clock::time_point escapeSince_{};
};

bool TerminalHost::PumpInput() {
    bool any = false;
    if (TerminalSession::TakeResumed()) {
        session_.Resume();
        needClear_ = true;
        any = true;
    }
    if (TerminalSession::TakeResized()) {
        needClear_ = true;
        any = true;
        // The cells may have changed their size in pixels too (a font zoomed).
        if ((image_ || cellsKnown_) && !session_.Write("\x1b[16t")) lost_ = true;
    }
    bytes_.clear();
    if (!session_.Read(bytes_)) lost_ = true;
    inputs_.clear();
    if (!bytes_.empty()) {
        any = true;
        decoder_.Feed(bytes_, inputs_);
        if (decoder_.EscapeWaiting()) escapeSince_ = Clock::now();
    } else if (decoder_.EscapeWaiting() && Clock::now() - escapeSince_ >= kEscapeWait) {
        decoder_.EscapeTimedOut(inputs_);
        any = true;
    }
    for (const TerminalInput& in : inputs_) Handle(in);
    return any;
}

bool TerminalHost::Present(const Console& screen) {
    std::string& out = out_;
    out.clear();
    if (needClear_) {
        session_.Size(columns_, rows_);
        LearnCellPixels(false);
    }
    if (screen.width == 0) {
        needClear_ = false;
        return false;
    }
    int imageColumns = 0, imageRows = 0, scale = 0;
    const bool image = image_ && !imageFailed_ &&
                       image_->Fit(screen.width, screen.height, columns_, rows_, imageColumns, imageRows, scale);
    // See docs/deliberate.md, V8.
    PictureLayout layout;
    const bool fits = image || picture_.Arrange(screen, columns_, rows_, layout);
    const int columns = image ? imageColumns : layout.columns;
    const int rows = image ? imageRows : layout.rows;
    if (!fits) {
        if (needClear_ || !tooSmallShown_) {
            int needColumns = 0, needRows = 0;
            SmallestTerminalFor(screen, needColumns, needRows);
            if (imageShown_) out += image_->Remove();
            out += TooSmallMessage(needColumns, needRows, columns_, rows_);
            imageShown_ = false;
            tooSmallShown_ = true;
            picture_.Forget();
        }
    } else {
        const int top = (rows_ - rows) / 2 + 1;
        const int left = (columns_ - columns) / 2 + 1;
        if (needClear_ || tooSmallShown_ || screen.screenMode != shownMode_ || top != top_ || left != left_ ||
            image != imageShown_) {
            if (imageShown_) out += image_->Remove();
            out += "\x1b[0m\x1b[2J";
            picture_.Forget();
            if (image_) image_->Forget();
            tooSmallShown_ = false;
            shownMode_ = screen.screenMode;
            top_ = top;
            left_ = left;
            imageShown_ = image;
        }
        try {
            if (image) {
                out += image_->Update(screen, top, left, columns_, rows_);
            } else {
                picture_.Update(out, screen, layout, top, left);
            }
        } catch (const std::bad_alloc&) {
            // See docs/deliberate.md, V10: characters need no more memory,
            // so the "Out of memory" report is drawn in them.
            if (image) imageFailed_ = true;
            throw;
        }
    }
    needClear_ = false;
    if (out.empty()) return false;
    if (!session_.Write(out)) lost_ = true;
    return true;
}

bool TerminalHost::Block(Console&, int milliseconds) {
    if (decoder_.EscapeWaiting()) {
        const auto left = std::chrono::duration_cast<Milliseconds>(escapeSince_ + kEscapeWait - Clock::now()).count();
        const int wait = left < 0 ? 0 : static_cast<int>(left) + 1;
        if (milliseconds == kForever || wait < milliseconds) milliseconds = wait;
    }
    session_.Wait(milliseconds);
    PumpInput();
    return !lost_;
}

// See docs/deliberate.md, V2.
// Asks the terminal what it offers and waits for its answers (the device
// attributes come last; every terminal answers them). Keys typed meanwhile
// are kept.
Capabilities Probe(TerminalSession& session, std::vector<TerminalInput>& early) {
    Capabilities caps;
    const char* termEnv = std::getenv("TERM");
    const std::string term = termEnv ? termEnv : "";
    std::string ask;
    // See docs/deliberate.md, V2.
    // The Linux console shows what it does not know; it has no keyboard
    // protocol to ask for.
    if (term != "linux") ask += "\x1b[?u";
    // The kitty graphics protocol's question: a 1 x 1 image it answers
    // about and does not keep. Multiplexers pass no images on.
    const bool multiplexer = StartsWith(term, "screen") || StartsWith(term, "tmux");
    // (Inside tmux or screen whatever TERM says: their device sizes are theirs.)
    caps.multiplexer = multiplexer || std::getenv("TMUX") != nullptr || std::getenv("STY") != nullptr;
    if (term != "linux" && !multiplexer) ask += "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
    // A cell's size in pixels, and the text area's, for a picture of whole pixels.
    if (term != "linux") ask += "\x1b[16t\x1b[14t";
    // The Linux console would print a title escape's text.
    caps.titles = term != "linux";
    ask += "\x1b[c";
    if (!session.Write(ask)) return caps;
    TerminalKeyDecoder decoder;
    const Clock::time_point end = Clock::now() + kProbeWait;
    std::vector<TerminalInput> got;
    std::string bytes;
    while (!caps.answered) {
        const auto left = std::chrono::duration_cast<Milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        if (!session.Wait(static_cast<int>(left))) continue;
        bytes.clear();
        if (!session.Read(bytes)) break;
        got.clear();
        decoder.Feed(bytes, got);
        for (const TerminalInput& in : got) {
            if (in.isKey) {
                early.push_back(in);
            } else if (in.reply.kind == TerminalReply::Kind::KeyboardFlags) {
                caps.kittyKeyboard = true;
            } else if (in.reply.kind == TerminalReply::Kind::GraphicsAnswer) {
                caps.kittyGraphics = in.reply.ok;
            } else if (in.reply.kind == TerminalReply::Kind::CellPixels) {
                caps.cellHeight = in.reply.values[0];
                caps.cellWidth = in.reply.values[1];
            } else if (in.reply.kind == TerminalReply::Kind::WindowPixels) {
                caps.windowHeight = in.reply.values[0];
                caps.windowWidth = in.reply.values[1];
            } else if (in.reply.kind == TerminalReply::Kind::DeviceAttributes) {
                // Attribute 4: sixel graphics.
                for (std::size_t i = 1; i < in.reply.values.size(); ++i) {
                    if (in.reply.values[i] == 4) caps.sixel = true;
                }
                caps.answered = true;
            }
        }
    }
    return caps;
}

}  // namespace

void FeedTerminalKey(const TerminalKeyEvent& event, bool releasesReported, KeyQueue& keys) {
    KeyPressDetails details;
    const bool layoutKey = TakesLayoutCharacter(event.key);
    if (layoutKey) {
        const std::uint8_t letter = UsCharacter(event.key, false);
        details.keyCharacter = static_cast<char32_t>(letter);
    }
    details.shift = event.shift;
    auto press = [&](bool repeat) {
        keys.KeyDown(event.key, repeat, event.alt, event.ctrl, details);
        if (!event.text.empty()) keys.Text(event.text);
        keys.Flush();
    };
    if (releasesReported || event.releases) {
        if (event.action == TerminalKeyEvent::Action::Release) {
            keys.KeyUp(event.key);
        } else {
            press(event.action == TerminalKeyEvent::Action::Repeat);
        }
        return;
    }
    if (event.action == TerminalKeyEvent::Action::Release) return;
    // See docs/deliberate.md, V1.
    HostKey held[3];
    int count = 0;
    if (event.ctrl) held[count++] = HostKey::LCtrl;
    if (event.alt) held[count++] = HostKey::LAlt;
    if (event.shift && !(layoutKey && !event.text.empty())) held[count++] = HostKey::LShift;
    for (int i = 0; i < count; ++i) keys.KeyDown(held[i], false, false, false);
    press(false);
    keys.KeyUp(event.key);
    for (int i = count - 1; i >= 0; --i) keys.KeyUp(held[i]);
}

std::unique_ptr<Host> CreateTerminalHost(std::string& error) {
    const char* termName = std::getenv("TERM");
    if (termName == nullptr || *termName == '\0' || std::strcmp(termName, "dumb") == 0) {
        // See docs/deliberate.md, V5.
        error = "the terminal cannot place text where it is wanted (TERM is unset or dumb)";
        return nullptr;
    }
    TerminalSession session;
    if (!session.Begin(error)) return nullptr;
    std::vector<TerminalInput> early;
    const Capabilities caps = Probe(session, early);
    const char* termEnv = std::getenv("TERM");
    const char* colourEnv = std::getenv("COLORTERM");
    const std::string term = termEnv ? termEnv : "";
    const std::string colourTerm = colourEnv ? colourEnv : "";
    TerminalStyle style;
    // See docs/deliberate.md, V3.
    // The Linux console's font has code page 437's blocks only, and bold
    // for bright foregrounds.
    style.quadrants = term != "linux";
    style.brightBackground = term != "linux";
    style.trueColour = colourTerm == "truecolor" || colourTerm == "24bit";
    return std::make_unique<TerminalHost>(std::move(session), caps, style, std::move(early));
}

}  // namespace tilepad
