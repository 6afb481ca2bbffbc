// tilepad: the level editor in a window. It takes no command line and reads
// no environment.
#include <cstdio>
#include <string>

#include "base/guarded_main.h"
#include "editor/run.h"
#include "platform/window/window_host.h"

static int Main() {
    std::string reason;
    auto host = tilepad::CreateWindowHost(reason);
    if (!host) {
        std::fputs("\r\nError during run-time initialization\r\n", stdout);
        std::fflush(stdout);
        std::fprintf(stderr, "tilepad: %s\n", reason.c_str());
        return 1;
    }
    return tilepad::RunTilepad(*host);
}

int main() { return tilepad::GuardedMain("tilepad", Main, "\r\nError during run-time initialization\r\n"); }
