// tilepad: the level editor in a window, or in the terminal it was started
// from. It reads no configuration; tilepad --help tells its command line
// (platform/command_line.h).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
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
        return tilepad::WrongCall(tilepad::EditorCommandLine(arguments), usageError, std::cerr);
    }
    if (arguments.help || arguments.version) {
        const tilepad::ToolCommandLine line = tilepad::EditorCommandLine(arguments);
        std::cout << (arguments.help ? tilepad::HelpText(line) : tilepad::VersionText(line)) << std::flush;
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
