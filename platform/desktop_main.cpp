// tilepad: the level editor in a window, or in the terminal it was started
// from. It reads no configuration.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/guarded_main.h"
#include "editor/run.h"
#include "platform/terminal/terminal_host.h"
#include "platform/window/window_host.h"

namespace {

// See docs/deliberate.md, V5.
// The terminal host when asked for (--terminal anywhere on the command
// line), or when there is no display to open a window on and standard
// input and output are a terminal; the window otherwise.
std::unique_ptr<tilepad::Host> CreateHost(int argc, char** argv, std::string& reason) {
    bool terminal = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--terminal") == 0) terminal = true;
    }
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    if (!terminal && !set("DISPLAY") && !set("WAYLAND_DISPLAY") && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
        terminal = true;
    }
    return terminal ? tilepad::CreateTerminalHost(reason) : tilepad::CreateWindowHost(reason);
}

}  // namespace

static int Main(int argc, char** argv) {
    std::string reason;
    auto host = CreateHost(argc, argv, reason);
    if (!host) {
        std::fputs("\r\nError during run-time initialization\r\n", stdout);
        std::fflush(stdout);
        std::fprintf(stderr, "tilepad: %s\n", reason.c_str());
        return 1;
    }
    return tilepad::RunTilepad(*host);
}

int main(int argc, char** argv) {
    return tilepad::GuardedMain("tilepad", [&] { return Main(argc, argv); },
                                "\r\nError during run-time initialization\r\n");
}
