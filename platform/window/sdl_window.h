// The TILEPAD window: created hidden, shown with the first frame, drawn
// through its window surface (no GPU renderer: a fraction of the memory and
// start-up time), the picture scaled by PictureScaler, fullscreen and back.
#pragma once

#include <memory>
#include <string>

#include "platform/shared/picture_scaler.h"

struct SDL_Window;
struct SDL_Surface;

namespace tilepad {

struct Console;

class SdlWindow {
public:
    // SDL's video must be up. Nothing, with the reason, when no window opens.
    static std::unique_ptr<SdlWindow> Create(std::string& error);
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    void Show();
    bool Shown() const { return shown_; }

    // Draws what changed in the picture and sends it to the screen.
    // Shows what changed since the last call; false when the window already
    // showed this picture.
    bool Present(const Console& screen);
    // True when the window needs drawing although the picture did not change.
    bool NeedsRedraw() const { return redrawAll_ || sendAll_; }

    // The window's size changed: the surface is new and everything is drawn.
    void Resized() { redrawAll_ = true; }
    // The window system lost what was shown: the surface still has it.
    void Exposed() { sendAll_ = true; }
    void ToggleFullscreen();

    std::uint32_t Id() const;
    // The title bar's text (the window manager's, so only a change is sent).
    void SetTitle(const std::string& title);

private:
    explicit SdlWindow(SDL_Window* window) : window_(window) {}

    SDL_Window* window_;
    SDL_Surface* surface_ = nullptr;
    PictureScaler scaler_;
    static constexpr const char* kStartTitle = "TILEPAD";
    std::string title_ = kStartTitle;
    bool shown_ = false;
    bool redrawAll_ = true;
    bool sendAll_ = false;
    int windowedWidth_ = 0, windowedHeight_ = 0;
};

}  // namespace tilepad
