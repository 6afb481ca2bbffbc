#include "platform/window/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "console/screen.h"
#include "platform/window/sdl_x_errors.h"

namespace tilepad {

namespace {

// See docs/deliberate.md, C11.
constexpr int kDefaultWidth = 960;
constexpr int kDefaultHeight = 720;
constexpr int kMinimumWidth = 160;
constexpr int kMinimumHeight = 120;
// Room for the title bar and the panels of the desktop.
constexpr int kDesktopMargin = 64;

// 960 x 720, or the largest 4:3 size that fits a smaller desktop.
void DefaultSize(int& w, int& h) {
    // Set before the display is asked, so a failed query leaves the default size in place.
    w = kDefaultWidth;
    h = kDefaultHeight;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return;
    const int roomW = usable.w - kDesktopMargin / 2;
    const int roomH = usable.h - kDesktopMargin;
    if (roomW >= w && roomH >= h) return;
    // One short side is enough to get here: a usable area of 1024 x 768 leaves 992 x 704, too low
    // for 720. The minimums keep a tiny or negative room from reaching the fit.
    const PixelRect fit = FitFourByThree(std::max(roomW, kMinimumWidth), std::max(roomH, kMinimumHeight));
    w = fit.w;
    h = fit.h;
}

}  // namespace

std::unique_ptr<SdlWindow> SdlWindow::Create(std::string& error) {
    int w = 0, h = 0;
    DefaultSize(w, h);
    SDL_Window* window = SDL_CreateWindow(kStartTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                          SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (window == nullptr) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return nullptr;
    }
    SDL_SetWindowMinimumSize(window, kMinimumWidth, kMinimumHeight);
    NoteEditorXWindow(window);
    // The constructor is private, so make_unique cannot reach it. From here the object owns the
    // window.
    return std::unique_ptr<SdlWindow>(new SdlWindow(window));
}

// SDL must still be running, so the host drops its window before it calls SDL_Quit.
SdlWindow::~SdlWindow() { SDL_DestroyWindow(window_); }

std::uint32_t SdlWindow::Id() const { return SDL_GetWindowID(window_); }

void SdlWindow::SetTitle(const std::string& title) {
    // title_ starts as the title the window was created with, so setting that same text first
    // sends nothing.
    if (title == title_) return;
    title_ = title;
    SDL_SetWindowTitle(window_, title.c_str());
}

void SdlWindow::Show() {
    SDL_ShowWindow(window_);
    shown_ = true;
    redrawAll_ = true;
}

void SdlWindow::ToggleFullscreen() {
    // The desktop flag consists of several bits, one shared with plain fullscreen, so all of them
    // are compared.
    const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (fullscreen) {
        SDL_SetWindowFullscreen(window_, 0);
        // Back to the size it had; without a window manager to restore it,
        // the window would keep the desktop's size in SDL's books only.
        if (windowedWidth_ > 0) SDL_SetWindowSize(window_, windowedWidth_, windowedHeight_);
    } else {
        // Saved before the switch, while the window still has its windowed size.
        SDL_GetWindowSize(window_, &windowedWidth_, &windowedHeight_);
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    redrawAll_ = true;
}

bool SdlWindow::Present(const Console& screen) {
    if (!shown_) return false;
    // A resize leaves the old surface invalid; this hands out the new one.
    SDL_ClearError();  // (an older error's text is not this call's)
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) {
        // See docs/deliberate.md, V10: out of memory ends the editor with its
        // report, not a window that stays blank.
        if (std::strcmp(SDL_GetError(), "Out of memory") == 0) throw std::bad_alloc();
        return false;
    }
    if (surface != surface_) {
        surface_ = surface;
        redrawAll_ = true;
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    const SDL_PixelFormat& format = *surface->format;
    PixelTarget target;
    target.pixels = static_cast<std::uint8_t*>(surface->pixels);
    target.pitch = surface->pitch;
    target.width = surface->w;
    target.height = surface->h;
    target.bytesPerPixel = format.BytesPerPixel;
    target.rShift = format.Rshift;
    target.gShift = format.Gshift;
    target.bShift = format.Bshift;
    target.rLoss = format.Rloss;
    target.gLoss = format.Gloss;
    target.bLoss = format.Bloss;
    const PixelRect changed = scaler_.Render(screen, target, redrawAll_);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    const bool everything = redrawAll_ || sendAll_;
    redrawAll_ = false;
    sendAll_ = false;
    if (everything) {
        if (SDL_UpdateWindowSurface(window_) != 0) redrawAll_ = true;
    } else if (!changed.Empty()) {
        const SDL_Rect rect{changed.x, changed.y, changed.w, changed.h};
        if (SDL_UpdateWindowSurfaceRects(window_, &rect, 1) != 0) redrawAll_ = true;
    }
    return everything || !changed.Empty();
}

}  // namespace tilepad
