// tilepad: the level editor in a window. tilepad --help tells its command
// line (platform/command_line.h).
#include <cstdio>
#include <string>

#include "editor/run.h"
#include "platform/command_line.h"
#include "platform/window/window_host.h"

int main(int argc, char** argv) {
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
    auto host = tilepad::CreateWindowHost(reason);
    if (!host) {
        std::fputs("\r\nError during run-time initialization\r\n", stdout);
        std::fflush(stdout);
        std::fprintf(stderr, "tilepad: %s\n", reason.c_str());
        return 1;
    }
    return tilepad::RunTilepad(*host, start.options);
}
