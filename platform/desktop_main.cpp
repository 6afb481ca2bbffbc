// tilepad: the level editor in a window, or in the terminal it was started
// from. It reads no configuration; tilepad --help tells its command line
// (platform/command_line.h).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/guarded_main.h"
#include "editor/run.h"
#include "platform/command_line.h"
#include "platform/terminal/terminal_host.h"
#include "platform/window/window_host.h"

namespace {

// See docs/deliberate.md, V5.
// The terminal host when asked for (--terminal), or when there is no
// display to open a window on and standard input and output are a
// terminal; the window otherwise.
std::unique_ptr<tilepad::Host> CreateHost(bool& terminal, std::string& reason) {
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
    tilepad::EditorArguments arguments;
    std::string usageError;
    if (!tilepad::ParseEditorArguments(argc, argv, arguments, usageError)) {
        std::fprintf(stderr, "tilepad: %s\n%s", usageError.c_str(), tilepad::EditorUsage().c_str());
        return 2;
    }
    if (arguments.help) {
        std::fputs(tilepad::EditorHelp().c_str(), stdout);
        return 0;
    }
    if (arguments.version) {
        std::fputs(tilepad::EditorVersion().c_str(), stdout);
        return 0;
    }
    tilepad::PreparedStart start;
    if (const auto code = tilepad::PrepareStart(arguments, "tilepad", start)) return *code;

    std::string reason;
    bool terminal = arguments.terminal;
    auto host = CreateHost(terminal, reason);
    // The terminal's picture would swallow a line written while it runs.
    if (terminal && isatty(STDERR_FILENO)) start.keeper->HoldReportsUntilEnd();
    if (!host) {
        std::fputs("\r\nError during run-time initialization\r\n", stdout);
        std::fflush(stdout);
        std::fprintf(stderr, "tilepad: %s\n", reason.c_str());
        return 1;
    }
    return tilepad::RunTilepad(*host, start.options);
}

int main(int argc, char** argv) {
    return tilepad::GuardedMain("tilepad", [&] { return Main(argc, argv); },
                                "\r\nError during run-time initialization\r\n");
}
