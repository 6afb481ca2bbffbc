#include "platform/window/sdl_x_errors.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <unistd.h>

#include <cstdio>

#include "editor/document.h"
#include "editor/state.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#define TILEPAD_HAS_X11 1
#endif

namespace tilepad {

#if TILEPAD_HAS_X11

namespace {

// Xlib keeps one error handler per process, so these are too.
XErrorHandler previousHandler = nullptr;
Window editorWindow = 0;
bool reported = false;

// An event sent to a window that has gone has nobody left to read it (an
// answer to a program that has gone, or SDL waking a wait of a window
// already closed). Other requests naming a window that is not the editor's
// are about another program's window (a selection's reply, a drag's list
// of types); when it has gone, so has whoever asked.
bool IsHarmless(const XErrorEvent& error) {
    if (error.error_code != BadWindow) return false;
    if (error.request_code == X_SendEvent) return true;
    return editorWindow != 0 && error.resourceid != editorWindow;
}

int HandleXError(Display* display, XErrorEvent* error) {
    if (IsHarmless(*error)) {
        if (!reported) {
            reported = true;
            char name[80] = "";
            XGetErrorText(display, error->error_code, name, sizeof name);
            std::fprintf(stderr,
                         "tilepad: ignored an X error of a request to a window that has gone: %s (request %d, window "
                         "0x%lx); further ones are ignored without a word\n",
                         name, error->request_code, error->resourceid);
        }
        return 0;
    }
    if (previousHandler != nullptr) return previousHandler(display, error);
    return 0;
}

// See docs/deliberate.md, U18.
// The display went away (the X server ended, a compositor's X server with
// it, a dropped forwarding): Xlib ends the process as soon as this returns,
// so the level is handed to the keeper here, written before the end, and
// the way back said. The editor's thread is in a host call between passes,
// so the level is whole.
int HandleLostDisplay(Display* display) {
    std::fprintf(stderr, "tilepad: the connection to the display %s was lost\n",
                 display != nullptr ? DisplayString(display) : "");
    std::fflush(stderr);
    EndDocumentNow(editor);
    std::fflush(stderr);
    _exit(1);
}

}  // namespace

void FilterHarmlessXErrors() {
    const XErrorHandler before = XSetErrorHandler(HandleXError);
    if (before != HandleXError) previousHandler = before;
    XSetIOErrorHandler(HandleLostDisplay);
}

void NoteEditorXWindow(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        editorWindow = info.info.x11.window;
    }
    // In case SDL put its own in place while its video started.
    XSetIOErrorHandler(HandleLostDisplay);
}

#else

void FilterHarmlessXErrors() {}
void NoteEditorXWindow(SDL_Window*) {}

#endif

}  // namespace tilepad
