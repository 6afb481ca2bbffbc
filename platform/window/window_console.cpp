#include "platform/window/window_console.h"

#include <sys/stat.h>

namespace tilepad {

// See docs/deliberate.md, C12, F6.
bool OutputIsRedirected(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return false;
    return S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode);
}

}  // namespace tilepad
