// X protocol errors of the window's X connections. Xlib's default handler
// ends the process (exit code 1) on any of them, losing unsaved work. SDL
// answers other programs' messages (a drag's status, a selection's notice)
// and wakes its own waits with events sent to windows, and such a window may
// be gone by the time the request reaches the server: that fails one
// request the editor does not depend on. Those errors are reported once and
// ignored; every other error goes on to the handler that was there before
// (SDL's, which restores the desktop's video mode and ends the process).
#pragma once

struct SDL_Window;

namespace tilepad {

// Installs the filter for the X connection of `window` when SDL drew it
// through X11 (nothing on any other video driver). It stays until SDL
// closes its connections, so errors that arrive then are filtered too.
void FilterHarmlessXErrors(SDL_Window* window);

// Waits for the answers to every request sent so far, so their errors come
// to the filter and not to Xlib's default handler, which SDL puts back when
// it closes the connection.
void SyncXErrors();

}  // namespace tilepad
