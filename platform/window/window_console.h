// Where the end's report and key prompt go in the window: the window is the
// console unless standard output has been sent somewhere to be kept or read
// (a regular file or a pipe). A terminal, /dev/null, a socket (as a desktop
// session gives a program it starts) or a closed output are not that: the
// designer looks at the window.
#pragma once

namespace tilepad {

// True when `fd` is a regular file or a pipe (FIFO).
bool OutputIsRedirected(int fd);

}  // namespace tilepad
