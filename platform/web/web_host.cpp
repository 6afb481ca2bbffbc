// The browser host: the picture on the page's canvas, the keyboard from the
// page's key events, the beep through WebAudio, the level files in the
// browser's storage. The editor's loop runs unchanged: Asyncify lets the
// keyboard asks hand the thread back to the browser, and an idle editor
// sleeps until a key event or the end of its pause. The page's script
// (platform/web/page.js) owns the DOM side; this file only calls into it.
#include <emscripten.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <vector>

#include "base/guarded_main.h"
#include "console/screen.h"
#include "editor/run.h"
#include "platform/shared/kept_level.h"
#include "platform/shared/idle_rule.h"
#include "platform/shared/sdl_keys.h"
#include "platform/shared/sdl_scaling.h"
#include "platform/web/page_notice.h"
#include "platform/web/web_keys.h"

namespace {

// One key event of the page, as page.js hands it over.
struct PageKeyEvent {
    int kind;  // 1 down, 2 up, 3 the page lost the keyboard, 4 the page got it back
    int repeat, alt, ctrl, capsLock, numLock;
    int shift;
    int altOrAltGraph;  // Alt or AltGr held: the key's character is theirs
    int dead;           // KeyboardEvent.key was "Dead"
    char code[32];      // KeyboardEvent.code
    char key[16];       // KeyboardEvent.key, UTF-8 (the layout's character)
};
// page.js writes the fields at these offsets.
static_assert(offsetof(PageKeyEvent, code) == 36 && offsetof(PageKeyEvent, key) == 68);

}  // namespace

EM_JS(int, page_next_key_event, (PageKeyEvent * out), { return Module.tilepadPage.nextKeyEvent(out); });
EM_JS(int, page_canvas_width, (), { return Module.tilepadPage.canvasWidth(); });
EM_JS(int, page_canvas_height, (), { return Module.tilepadPage.canvasHeight(); });
EM_JS(void, page_put_pixels, (const std::uint8_t* pixels, int width, int height, int x, int y, int w, int h),
      { Module.tilepadPage.putPixels(pixels, width, height, x, y, w, h); });
EM_JS(void, page_beep, (), { Module.tilepadPage.beep(); });
EM_JS(void, page_files_changed, (), { Module.tilepadPage.filesChanged(); });
EM_JS(void, page_editor_started, (), { Module.tilepadPage.editorStarted(); });
EM_JS(void, page_editor_ended, (int code), { Module.tilepadPage.editorEnded(code); });
// Resolves at the next page event (key, focus, resize, a file panel
// change) or after `milliseconds` (< 0: no limit).
EM_ASYNC_JS(void, page_wait, (int milliseconds), { await Module.tilepadPage.wait(milliseconds); });
EM_ASYNC_JS(void, page_wait_for_restart, (), { await Module.tilepadPage.waitForRestart(); });
// The unsaved level (platform/web/unsaved.js): the title, the leave-page
// prompt, and the copy kept in the browser's storage apart from the level
// sets, offered on the next visit and on the end page.
EM_JS(void, page_document_state, (const char* title, int unsaved),
      { Module.tilepadPage.documentState(UTF8ToString(title), unsaved); });
EM_JS(void, page_keep_level, (const char* text), { Module.tilepadPage.keepLevel(UTF8ToString(text)); });
EM_JS(void, page_level_settled, (int loaded), { Module.tilepadPage.levelSettled(loaded); });
EM_JS(int, page_recovery_wanted, (), { return Module.tilepadPage.recoveryWanted() ? 1 : 0; });
// The kept level the designer chose to start with, or 0 bytes.
EM_JS(int, page_take_recovery, (char* out, int size), {
  const text = Module.tilepadPage.takeRecovery();
  if (!text || lengthBytesUTF8(text) >= size) return 0;
  stringToUTF8(text, out, size);
  return 1;
});

namespace tilepad {

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// As in the window: presents closer together than this are merged.
constexpr auto kPresentGap = Milliseconds(4);
// The longest stretch the editor keeps the thread before the page gets it
// back for its events and painting.
constexpr auto kLongestRun = Milliseconds(8);
// When the host sleeps is the IdleRule's; it sleeps until the next event.
constexpr int kForever = -1;
// ImageData's byte order is R, G, B, A.
constexpr std::uint32_t kOpaque = 0xFF000000u;

class WebHost : public Host {
public:
    void BeforeKeyboardAsk(Console& screen, KeyboardAsk ask) override;
    void Beep() override { page_beep(); }
    // The canvas is the console: the end's report and prompt appear in it.
    bool StdioIsConsole() const override { return true; }
    void WriteStdout(std::string_view bytes) override {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    }
    void Pause(int milliseconds) override;
    void OnProgramEnd(const Console& screen) override {
        PumpEvents();
        PresentIfDue(screen, true);
        page_files_changed();
    }
    void OnDocumentState(const DocumentState& state) override {
        page_document_state(DocumentTitle(state).c_str(), state.unsaved ? 1 : 0);
    }

private:
    bool PumpEvents();
    void SyncLocks(const PageKeyEvent& event);
    bool PresentIfDue(const Console& screen, bool now);
    void Sleep(int milliseconds);
    void YieldIfLong();

    KeyInput keys_;
    DomKeyLayout layout_;
    PictureScaler scaler_;
    std::vector<std::uint8_t> pixels_;
    int width_ = 0, height_ = 0;
    bool locksSynced_ = false;
    IdleRule idle_;
    Clock::time_point lastPresent_{};
    Clock::time_point lastYield_ = Clock::now();
};

void WebHost::SyncLocks(const PageKeyEvent& event) {
    // A lock key's own event may tell the state before or after its toggle,
    // depending on the system; the keyboard model toggles it itself.
    if (std::strcmp(event.code, "CapsLock") == 0 || std::strcmp(event.code, "NumLock") == 0) return;
    console.keyboard.SetLocks(event.capsLock != 0, event.numLock != 0);
    locksSynced_ = true;
}

bool WebHost::PumpEvents() {
    bool any = false;
    PageKeyEvent event;
    while (page_next_key_event(&event) == 1) {
        any = true;
        event.code[sizeof event.code - 1] = '\0';
        event.key[sizeof event.key - 1] = '\0';
        switch (event.kind) {
            case 1: {
                if (!locksSynced_) SyncLocks(event);
                const auto key = HostKeyForDomCode(event.code);
                if (!key) break;
                // The page itself makes Alt+Enter fullscreen (only a key
                // event's handler may); the keyboard model only keeps its
                // Enter from the editor.
                keys_.KeyDown(*key, event.repeat != 0, event.alt != 0, event.ctrl != 0,
                              layout_.Details(*key, event.key, event.dead != 0, event.shift != 0,
                                              event.altOrAltGraph != 0));
                keys_.Text(event.key);
                break;
            }
            case 2: {
                const auto key = HostKeyForDomCode(event.code);
                if (key) keys_.KeyUp(*key);
                break;
            }
            case 3: keys_.ReleaseAll(); break;
            case 4: locksSynced_ = false; break;
            default: break;
        }
    }
    keys_.Flush();
    return any;
}

bool WebHost::PresentIfDue(const Console& screen, bool now) {
    const int width = page_canvas_width();
    const int height = page_canvas_height();
    const bool resized = width != width_ || height != height_;
    if (!screen.pictureChanged && !resized) return false;
    if (screen.screenMode == 0 || width <= 0 || height <= 0) return false;
    const Clock::time_point t = Clock::now();
    if (!now && !resized && t - lastPresent_ < kPresentGap) return false;
    console.pictureChanged = false;
    if (resized) {
        // See docs/deliberate.md, V10: the new size only once its pixels are there.
        pixels_.assign(static_cast<std::size_t>(width) * height * 4, 0);
        width_ = width;
        height_ = height;
    }
    PixelTarget target;
    target.pixels = pixels_.data();
    target.pitch = width_ * 4;
    target.width = width_;
    target.height = height_;
    target.rShift = 0;
    target.gShift = 8;
    target.bShift = 16;
    target.opaque = kOpaque;
    const PixelRect changed = scaler_.Render(screen, target, resized);
    if (changed.Empty()) return false;
    page_put_pixels(pixels_.data(), width_, height_, changed.x, changed.y, changed.w, changed.h);
    lastPresent_ = t;
    return true;
}

void WebHost::Sleep(int milliseconds) {
    page_wait(milliseconds);
    lastYield_ = Clock::now();
    PumpEvents();
}

void WebHost::YieldIfLong() {
    if (Clock::now() - lastYield_ < kLongestRun) return;
    // Gives the page its turn: key events, painting of the canvas.
    emscripten_sleep(0);
    lastYield_ = Clock::now();
}

void WebHost::BeforeKeyboardAsk(Console& screen, KeyboardAsk ask) {
    // The designer chose a kept level on the page: this run ends as a
    // closed window would (its own level is kept first if unsaved).
    if (page_recovery_wanted()) throw ProgramEnd{0};
    const bool slept = idle_.Ask(
        keys_, screen, ask, [this] { return PumpEvents(); },
        [this, &screen](bool now) { return PresentIfDue(screen, now); },
        [this] {
            page_files_changed();
            Sleep(kForever);
        });
    if (!slept) YieldIfLong();
}

void WebHost::Pause(int milliseconds) {
    PauseDelivering(
        milliseconds, keys_, [this] { PumpEvents(); }, [this] { PresentIfDue(console, true); },
        [this](int left) {
            Sleep(left);
            return true;
        });
}

// The unsaved level goes to the page, which keeps it in the browser's
// storage (a few hundred bytes, at once: nothing of it waits for a write).
class PageKeeper : public LevelKeeper {
public:
    void Keep(const Level& level, const std::string& setName) override {
        page_keep_level(KeptLevelText(KeptLevel{level, setName, "/levels", std::time(nullptr)}).c_str());
    }
    void Settled(bool loaded) override { page_level_settled(loaded ? 1 : 0); }
    bool TakeNotice(std::string& notice) override { return TakePageNotice(notice); }
    void Ending(const Level& level, const std::string& setName, bool unsaved) override {
        if (unsaved) Keep(level, setName);
    }
};

StartOptions TakeStartOptions(LevelKeeper& keeper) {
    StartOptions options;
    options.keeper = &keeper;
    static char text[16384];
    if (page_take_recovery(text, sizeof text) == 1) {
        std::string error;
        if (auto kept = ParseKeptLevel(text, error)) {
            options.recovered = RecoveredLevel{kept->level, kept->setName};
        } else {
            std::fprintf(stderr, "tilepad: the kept level cannot be read: %s\n", error.c_str());
        }
    }
    return options;
}

}  // namespace

}  // namespace tilepad

static int Main() {
    // The page mounted the browser's storage here and read it back.
    if (chdir("/levels") != 0) std::perror("tilepad: /levels");
    for (;;) {
        tilepad::WebHost host;
        tilepad::PageKeeper keeper;
        const tilepad::StartOptions options = tilepad::TakeStartOptions(keeper);
        page_editor_started();
        const int code = tilepad::RunTilepad(host, options);
        page_editor_ended(code);
        page_wait_for_restart();
    }
}

int main() { return tilepad::GuardedMain("tilepad", Main); }
