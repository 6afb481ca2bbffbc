// X protocol errors of the window's X connections. Xlib's default handler
// ends the process (exit code 1) on any of them, losing unsaved work. SDL
// answers other programs' messages (a drag's status, a selection's notice)
// and wakes its own waits with events sent to windows, and such a window may
// be gone by the time the request reaches the server: that fails one
// request the editor does not depend on. Those errors are reported once and
// ignored; every other error goes on to Xlib's default handler as before.
// A lost connection (the display went away) keeps the level first: the
// level is handed to the keeper and the way back said before the end.
#pragma once

struct SDL_Window;

namespace tilepad {

// Installs the filter and the lost-connection handler; before SDL's video starts, so that SDL's own handler
// (which restores the desktop's video mode) passes errors on to it, and SDL
// puts it back, not Xlib's, when it closes its connections: a wake-up sent
// to the closed window on SDL's second connection fails only then.
// Nothing on a build without X11.
void FilterHarmlessXErrors();

// The editor's window, once SDL made it: other requests naming a window
// that is not this one are about another program's window.
void NoteEditorXWindow(SDL_Window* window);

}  // namespace tilepad
