#include "platform/window/window_host.h"

#include <SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "files/file_staging.h"
#include "console/screen.h"
#include "platform/window/sdl_beep.h"
#include "platform/shared/idle_rule.h"
#include "platform/shared/sdl_keys.h"
#include "platform/window/sdl_signals.h"
#include "platform/window/sdl_window.h"
#include "platform/window/sdl_x_errors.h"
#include "platform/window/window_console.h"

namespace tilepad {

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// See docs/deliberate.md, C11.
// Presents closer together than this are merged; a change waits at most
// this long (and is always shown before the host blocks).
constexpr auto kPresentGap = Milliseconds(4);
// When the host blocks is the IdleRule's; it blocks until the next event. The
// X connection and a termination signal (sdl_signals) each wake a blocked
// host at once, so an idle window sleeps without a timeout.
constexpr int kForever = -1;

class WindowHost : public Host {
public:
    WindowHost(std::unique_ptr<SdlWindow> window, KeyRecorder* recorder)
        : window_(std::move(window)), beep_(std::make_unique<SdlBeep>()), recorder_(recorder) {
        if (recorder_) {
            keys_.onSend = [this](HostKey key, bool down, const LayoutKey& layout) {
                if (inAsk_) recorder_->Transition(key, down, layout);
            };
        }
    }

    ~WindowHost() override {
        beep_.reset();
        window_.reset();
        SDL_Quit();
    }

    void BeforeKeyboardAsk(Console& screen, KeyboardAsk ask) override;
    void Beep() override { beep_->Play(); }
    bool StdioIsConsole() const override { return !OutputIsRedirected(STDOUT_FILENO); }
    void WriteStdout(std::string_view bytes) override {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    }
    void Pause(int milliseconds) override;
    void OnProgramEnd(const Console& screen) override;
    void OnDocumentState(const DocumentState& state) override { window_->SetTitle(DocumentTitle(state)); }
    // SDL_PushEvent may be called from any thread; an event of no kind of
    // ours only ends the wait.
    void Wake() override {
        SDL_Event event{};
        event.type = SDL_USEREVENT;
        SDL_PushEvent(&event);
    }

private:
    void ThrowIfUserGone() const;
    bool PumpEvents();
    void HandleEvent(const SDL_Event& event);
    void SyncLocks();
    // Shows a change of the picture unless one was shown a moment ago
    // (`now` shows it regardless). True when something was drawn.
    bool PresentIfDue(Console& screen, bool now);
    // Sleeps until an event arrives, or at most `milliseconds` (kForever:
    // no limit).
    void Block(int milliseconds);

    std::unique_ptr<SdlWindow> window_;
    std::unique_ptr<SdlBeep> beep_;
    KeyInput keys_;
    KeyRecorder* recorder_;
    bool inAsk_ = false;  // transitions outside an ask (a pause's) are not the editor's input
    bool closed_ = false;
    bool locksSynced_ = false;
    IdleRule idle_;
    Clock::time_point lastPresent_{};
};

void WindowHost::ThrowIfUserGone() const {
    if (EndSignalReceived()) throw ProgramEnd{1};
    if (closed_) throw ProgramEnd{0};
}

void WindowHost::SyncLocks() {
    const SDL_Keymod mod = SDL_GetModState();
    console.keyboard.SetLocks((mod & KMOD_CAPS) != 0, (mod & KMOD_NUM) != 0);
}

void WindowHost::HandleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            closed_ = true;
            break;
        case SDL_KEYDOWN: {
            const auto key = HostKeyForSdlScancode(event.key.keysym.scancode);
            if (!key) {
                keys_.Flush();
                break;
            }
            const Uint16 mod = event.key.keysym.mod;
            const SDL_Keycode sym = event.key.keysym.sym;
            KeyPressDetails details;
            // Key codes of keys without a character carry the scancode mask.
            details.keyCode = (sym & SDLK_SCANCODE_MASK) != 0 ? char32_t{0} : static_cast<char32_t>(sym);
            details.rightAlt = (mod & KMOD_RALT) != 0;
            details.shift = (mod & KMOD_SHIFT) != 0;
            if (keys_.KeyDown(*key, event.key.repeat != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_CTRL) != 0, details) ==
                KeyInput::Result::ToggleFullscreen) {
                window_->ToggleFullscreen();
            }
            break;
        }
        case SDL_KEYUP: {
            const auto key = HostKeyForSdlScancode(event.key.keysym.scancode);
            if (key) {
                keys_.KeyUp(*key);
            } else {
                keys_.Flush();
            }
            break;
        }
        case SDL_TEXTINPUT:
            keys_.Text(event.text.text);
            break;
        case SDL_WINDOWEVENT:
            keys_.Flush();
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE: closed_ = true; break;
                case SDL_WINDOWEVENT_SIZE_CHANGED: window_->Resized(); break;
                case SDL_WINDOWEVENT_EXPOSED: window_->Exposed(); break;
                case SDL_WINDOWEVENT_FOCUS_LOST: keys_.ReleaseAll(); break;
                case SDL_WINDOWEVENT_FOCUS_GAINED: SyncLocks(); break;
                default: break;
            }
            break;
        default:
            keys_.Flush();
            break;
    }
}

bool WindowHost::PumpEvents() {
    bool any = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1) {
        HandleEvent(event);
        any = true;
    }
    keys_.Flush();
    return any;
}

bool WindowHost::PresentIfDue(Console& screen, bool now) {
    if (!window_->Shown()) return false;
    if (!screen.pictureChanged && !window_->NeedsRedraw()) return false;
    const Clock::time_point t = Clock::now();
    if (!now && t - lastPresent_ < kPresentGap) return false;
    screen.pictureChanged = false;
    // See docs/deliberate.md, M7.
    // A pass may change pixels and change them back (neighbouring cells share
    // an edge): only a picture that differs from the one shown counts.
    if (!window_->Present(screen)) return false;
    lastPresent_ = t;
    return true;
}

void WindowHost::Block(int milliseconds) {
    SDL_Event event;
    const int got = milliseconds == kForever ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, milliseconds);
    if (got != 1) return;
    HandleEvent(event);
    PumpEvents();
}

void WindowHost::BeforeKeyboardAsk(Console& screen, KeyboardAsk ask) {
    ThrowIfUserGone();
    struct AskScope {
        bool& flag;
        explicit AskScope(bool& f) : flag(f) { flag = true; }
        ~AskScope() { flag = false; }
    } scope(inAsk_);
    if (!locksSynced_) {
        SyncLocks();
        locksSynced_ = true;
    }
    if (!window_->Shown() && screen.screenMode != 0) window_->Show();
    idle_.Ask(
        keys_, screen, ask, [this] { return PumpEvents(); },
        [this, &screen](bool now) { return PresentIfDue(screen, now); }, [this] { Block(kForever); });
    ThrowIfUserGone();
    if (recorder_) recorder_->AskDone();
}

void WindowHost::Pause(int milliseconds) {
    PauseDelivering(
        milliseconds, keys_, [this] { PumpEvents(); }, [this] { PresentIfDue(console, true); },
        [this](int left) {
            Block(left);
            return true;
        });
}

void WindowHost::OnProgramEnd(const Console&) {
    PumpEvents();
    PresentIfDue(console, true);
}

}  // namespace

std::unique_ptr<Host> CreateWindowHost(std::string& error, KeyRecorder* recorder) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The host's own handlers tell a signal from a closed window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // An X error of a message to a window that has gone must not end the
    // editor with the designer's work unsaved.
    FilterHarmlessXErrors();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot start the display: ") + SDL_GetError();
        return nullptr;
    }
    // Without a display SDL falls back to drivers that show nothing to
    // anyone; an editor nobody can see is a failed start.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (driver == "offscreen" || driver == "dummy" || driver == "evdev" || driver.empty()) {
        SDL_Quit();
        error = "no display to open a window on (is DISPLAY or WAYLAND_DISPLAY set?)";
        return nullptr;
    }
    auto window = SdlWindow::Create(error);
    if (!window) {
        SDL_Quit();
        return nullptr;
    }
    if (!InstallEndSignals(error)) {
        window.reset();
        SDL_Quit();
        return nullptr;
    }
    // A load or save waiting for another program's commit ends on a signal too.
    SetFileWaitCheck([] {
        if (EndSignalReceived()) throw ProgramEnd{1};
    });
    SDL_StartTextInput();
    return std::make_unique<WindowHost>(std::move(window), recorder);
}

}  // namespace tilepad
