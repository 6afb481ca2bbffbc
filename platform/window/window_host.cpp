#include "platform/window/window_host.h"

#include <SDL.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "console/screen.h"
#include "platform/shared/end_signals.h"
#include "platform/shared/host_base.h"
#include "platform/shared/key_queue.h"
#include "platform/window/sdl_beep.h"
#include "platform/window/sdl_scancodes.h"
#include "platform/window/sdl_signals.h"
#include "platform/window/sdl_window.h"
#include "platform/window/sdl_x_errors.h"
#include "platform/window/window_console.h"

namespace tilepad {

namespace {

// See docs/deliberate.md, C11.
// When the host blocks is the IdleRule's; it blocks until the next event. The
// X connection and a termination signal (sdl_signals) each wake a blocked
// host at once, so an idle window sleeps without a timeout.
class WindowHost : public HostBase {
public:
    WindowHost(std::unique_ptr<SdlWindow> window, std::unique_ptr<SdlSignalWaker> waker, KeyRecorder* recorder)
        : window_(std::move(window)), waker_(std::move(waker)), beep_(std::make_unique<SdlBeep>()), recorder_(recorder) {
        if (recorder_) {
            keys.onSend = [this](HostKey key, bool down, const LayoutKey& layout) {
                // Transitions outside an ask (a pause's) are not the editor's input.
                if (InAsk()) recorder_->Transition(key, down, layout);
            };
        }
    }

    ~WindowHost() override {
        // See docs/deliberate.md, H6.
        // Nothing may call SDL after SDL_Quit: the signal watcher goes first.
        waker_.reset();
        beep_.reset();
        window_.reset();
        SDL_Quit();
    }

    void Beep() override { beep_->Play(); }
    bool StdioIsConsole() const override { return !OutputIsRedirected(STDOUT_FILENO); }

protected:
    bool PumpEvents(Console& screen) override;
    bool Present(const Console& screen) override { return window_->Present(screen); }
    bool Block(Console& screen, int milliseconds) override;
    std::optional<int> UserGone() const override {
        if (closed_) return 0;
        return std::nullopt;
    }
    bool Ready(const Console&) const override { return window_->Shown(); }
    bool NeedsRedraw() const override { return window_->NeedsRedraw(); }
    void AskStarting(Console& screen, KeyboardAsk) override {
        if (!locksSynced_) {
            SyncLocks(screen);
            locksSynced_ = true;
        }
        if (!window_->Shown() && screen.screenMode != 0) window_->Show();
    }
    void AskDone(Console&, bool) override {
        if (recorder_) recorder_->AskDone();
    }
    void ShowTitle(const std::string& title, const DocumentState&) override { window_->SetTitle(title); }

private:
    void HandleEvent(Console& screen, const SDL_Event& event);
    void SyncLocks(Console& screen);

    std::unique_ptr<SdlWindow> window_;
    std::unique_ptr<SdlSignalWaker> waker_;
    std::unique_ptr<SdlBeep> beep_;
    KeyRecorder* recorder_;
    bool closed_ = false;
    bool locksSynced_ = false;
};

void WindowHost::SyncLocks(Console& screen) {
    const SDL_Keymod mod = SDL_GetModState();
    screen.keyboard.SetLocks((mod & KMOD_CAPS) != 0, (mod & KMOD_NUM) != 0);
}

void WindowHost::HandleEvent(Console& screen, const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            closed_ = true;
            break;
        case SDL_KEYDOWN: {
            const auto key = HostKeyForSdlScancode(event.key.keysym.scancode);
            if (!key) {
                keys.Flush();
                break;
            }
            const Uint16 mod = event.key.keysym.mod;
            const SDL_Keycode sym = event.key.keysym.sym;
            KeyPressDetails details;
            // Key codes of keys without a character carry the scancode mask.
            details.keyCharacter = (sym & SDLK_SCANCODE_MASK) != 0 ? char32_t{0} : static_cast<char32_t>(sym);
            details.rightAlt = (mod & KMOD_RALT) != 0;
            details.shift = (mod & KMOD_SHIFT) != 0;
            if (keys.KeyDown(*key, event.key.repeat != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_CTRL) != 0, details) ==
                KeyQueue::Result::ToggleFullscreen) {
                window_->ToggleFullscreen();
            }
            break;
        }
        case SDL_KEYUP: {
            const auto key = HostKeyForSdlScancode(event.key.keysym.scancode);
            if (key) {
                keys.KeyUp(*key);
            } else {
                keys.Flush();
            }
            break;
        }
        case SDL_TEXTINPUT:
            keys.Text(event.text.text);
            break;
        case SDL_WINDOWEVENT:
            keys.Flush();
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE: closed_ = true; break;
                case SDL_WINDOWEVENT_SIZE_CHANGED: window_->Resized(); break;
                case SDL_WINDOWEVENT_EXPOSED: window_->Exposed(); break;
                case SDL_WINDOWEVENT_FOCUS_LOST: keys.ReleaseAll(); break;
                case SDL_WINDOWEVENT_FOCUS_GAINED: SyncLocks(screen); break;
                default: break;
            }
            break;
        default:
            keys.Flush();
            break;
    }
}

bool WindowHost::PumpEvents(Console& screen) {
    bool any = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1) {
        HandleEvent(screen, event);
        any = true;
    }
    return any;
}

// See docs/deliberate.md, W2.
bool WindowHost::Block(Console& screen, int milliseconds) {
    SDL_Event event;
    const int got = milliseconds == kForever ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, milliseconds);
    if (got != 1) return true;
    HandleEvent(screen, event);
    PumpEvents(screen);
    return true;
}

// See docs/deliberate.md, H5.
// What the libraries behind SDL write straight to standard error while the
// display starts (libwayland's "XDG_RUNTIME_DIR is invalid ..." where no
// compositor runs), held back so that the editor's own reason for a failed
// start comes first; at a good start it is passed on as it was.
class HeldStandardError {
public:
    HeldStandardError() : saved_(dup(STDERR_FILENO)), held_(memfd_create("tilepad-stderr", MFD_CLOEXEC)) {
        std::fflush(stderr);
        if (saved_ >= 0 && held_ >= 0) dup2(held_, STDERR_FILENO);
    }
    ~HeldStandardError() { Release(); }
    HeldStandardError(const HeldStandardError&) = delete;
    HeldStandardError& operator=(const HeldStandardError&) = delete;

    // Standard error back, and what was written to it meanwhile.
    std::string Release() {
        std::string text;
        if (saved_ < 0) return text;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
        if (held_ >= 0) {
            char buffer[512];
            ssize_t n;
            off_t at = 0;
            while ((n = pread(held_, buffer, sizeof buffer, at)) > 0) {
                text.append(buffer, static_cast<std::size_t>(n));
                at += n;
            }
            close(held_);
            held_ = -1;
        }
        return text;
    }
    // Passes what was held on, as the libraries wrote it.
    void PassOn() {
        const std::string text = Release();
        if (!text.empty()) {
            [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, text.data(), text.size());
        }
    }

private:
    int saved_;
    int held_;
};

// The reason for a failed start, then what the libraries said.
std::string WithLibraryLines(std::string reason, HeldStandardError& held) {
    std::string lines = held.Release();
    while (!lines.empty() && lines.back() == '\n') lines.pop_back();
    if (!lines.empty()) reason += "\n" + lines;
    return reason;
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
    HeldStandardError held;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = WithLibraryLines(std::string("cannot start the display: ") + SDL_GetError(), held);
        return nullptr;
    }
    // Without a display SDL falls back to drivers that show nothing to
    // anyone; an editor nobody can see is a failed start.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (driver == "offscreen" || driver == "dummy" || driver == "evdev" || driver.empty()) {
        SDL_Quit();
        error = WithLibraryLines("no display to open a window on (is DISPLAY or WAYLAND_DISPLAY set?)", held);
        return nullptr;
    }
    auto window = SdlWindow::Create(error);
    if (!window) {
        SDL_Quit();
        error = WithLibraryLines(error, held);
        return nullptr;
    }
    held.PassOn();
    auto waker = std::make_unique<SdlSignalWaker>();
    if (!InstallEndSignals(error) || !waker->Start(error)) {
        window.reset();
        SDL_Quit();
        return nullptr;
    }
    SDL_StartTextInput();
    return std::make_unique<WindowHost>(std::move(window), std::move(waker), recorder);
}

}  // namespace tilepad
