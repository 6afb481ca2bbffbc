#include "platform/command_line.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#ifndef TILEPAD_VERSION
#define TILEPAD_VERSION "unknown"
#endif

namespace tilepad {

namespace {

bool IsNumber(const std::string& text) {
    return !text.empty() && text.size() <= 6 && text.find_first_not_of("0123456789") == std::string::npos;
}

bool TakeRecoverWord(const std::string& word, EditorArguments& into, std::string& error) {
    if (word == "list") {
        into.recoverList = true;
        return true;
    }
    if (IsNumber(word) && std::atoi(word.c_str()) >= 1) {
        into.recoverNumber = std::atoi(word.c_str());
        return true;
    }
    error = "--recover takes list or a number from 1 (the newest), not '" + word + "'";
    return false;
}

std::string CurrentFolder() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

}  // namespace

// See docs/deliberate.md, U5.
bool TakeEditorArgument(int argc, char** argv, int& i, EditorArguments& into, std::string& error) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
        into.help = true;
        return true;
    }
    if (arg == "--version") {
        into.version = true;
        return true;
    }
    if (arg == "--terminal") {
        into.terminal = true;
        return true;
    }
    if (arg == "--recover") {
        into.recover = true;
        // The next word belongs to --recover only when it is one of its own.
        if (i + 1 < argc) {
            const std::string next = argv[i + 1];
            if (next == "list" || IsNumber(next)) {
                ++i;
                TakeRecoverWord(next, into, error);
            }
        }
        return true;
    }
    if (arg.rfind("--recover=", 0) == 0) {
        into.recover = true;
        TakeRecoverWord(arg.substr(10), into, error);
        return true;
    }
    if (arg == "--") return false;
    if (!arg.empty() && arg[0] == '-') return false;
    if (!into.level.empty()) {
        error = "more than one LEVEL: '" + into.level + "' and '" + arg + "'";
        return true;
    }
    if (arg.empty()) {
        error = "an empty LEVEL";
        return true;
    }
    into.level = arg;
    return true;
}

bool CheckEditorArguments(const EditorArguments& arguments, std::string& error) {
    if (!error.empty()) return false;
    if (arguments.recover && !arguments.level.empty()) {
        error = "LEVEL and --recover cannot go together";
        return false;
    }
    return true;
}

bool ParseEditorArguments(int argc, char** argv, EditorArguments& into, std::string& error) {
    bool levelsOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!levelsOnly && arg == "--") {
            levelsOnly = true;
            continue;
        }
        if (levelsOnly) {
            if (!into.level.empty()) {
                error = "more than one LEVEL: '" + into.level + "' and '" + arg + "'";
                return false;
            }
            into.level = arg;
            continue;
        }
        if (!TakeEditorArgument(argc, argv, i, into, error)) {
            error = "unknown option '" + arg + "'";
            return false;
        }
        if (!error.empty()) return false;
    }
    return CheckEditorArguments(into, error);
}

std::string EditorUsage() {
    return "usage: tilepad [--terminal] [LEVEL]\n"
           "       tilepad [--terminal] --recover [list | N]\n"
           "       tilepad --help | --version\n";
}

std::string EditorHelp() {
    return EditorUsage() +
           "\n"
           "TILEPAD, a level editor for a side-view game, in a window (or in the\n"
           "terminal it was started from, with --terminal or without a display). A level named\n"
           "LEVEL1 is the files LEVEL1.DAT, LEVEL1.PNT and LEVEL1.ENE in the current\n"
           "directory. LEVEL opens that set at start, as the l key loads it.\n"
           "\n"
           "Keys:\n"
           "  arrow keys  move the cursor\n"
           "  Space       place ground (one ground cell per column)\n"
           "  p, b, e     place or remove a present, a bonus present, an enemy (at most 8 of each)\n"
           "  s           save the level under a name\n"
           "  l           load a level (asks first)\n"
           "  r           show the grid's raw cell values\n"
           "  F1          help\n"
           "  q           quit\n"
           "  Alt+Enter   fullscreen and back\n"
           "\n"
           "Options:\n"
           "  --terminal        run in this terminal, even with a display\n"
           "  --recover         start with the newest copy of unsaved work\n"
           "  --recover list    list the copies kept, newest first\n"
           "  --recover N       start with copy N of that list\n"
           "  --help            show this and exit\n"
           "  --version         show the version and exit\n"
           "\n"
           "While the level differs from its set, a copy is kept in $XDG_STATE_HOME/tilepad\n"
           "(by default ~/.local/state/tilepad), the newest 20; a recovered level counts as\n"
           "unsaved until it is saved. See man tilepad.\n";
}

std::string EditorVersion() { return std::string("tilepad ") + TILEPAD_VERSION + "\n"; }

std::optional<int> PrepareStart(const EditorArguments& arguments, const std::string& program, PreparedStart& start) {
    std::string why;
    const std::string folder = RecoveryFolder(why);
    if (folder.empty()) std::fprintf(stderr, "%s: unsaved work cannot be kept: %s\n", program.c_str(), why.c_str());
    start.options.openSet = arguments.level;
    std::string takeOver;
    if (arguments.recover) {
        const std::vector<RecoveryCopy> copies = folder.empty() ? std::vector<RecoveryCopy>{} : ListRecoveryCopies(folder);
        if (arguments.recoverList) {
            if (copies.empty()) std::printf("No copies of unsaved work in %s.\n", folder.c_str());
            for (std::size_t n = 0; n < copies.size(); ++n) {
                const KeptLevel& kept = copies[n].kept;
                std::printf("%2zu  %s  %s  in %s: %s\n", n + 1, KeptTimeText(kept.time).c_str(),
                            kept.setName.empty() ? "(never saved)" : kept.setName.c_str(), kept.folder.c_str(),
                            KeptContentText(kept.level).c_str());
            }
            std::fflush(stdout);
            return 0;
        }
        const std::size_t index = static_cast<std::size_t>(arguments.recoverNumber - 1);
        if (index >= copies.size()) {
            if (copies.empty()) {
                std::fprintf(stderr, "%s: no copy of unsaved work to recover in %s\n", program.c_str(), folder.c_str());
            } else {
                std::fprintf(stderr, "%s: there is no copy %d; %s --recover list shows the %zu kept\n", program.c_str(),
                             arguments.recoverNumber, program.c_str(), copies.size());
            }
            return 1;
        }
        const RecoveryCopy& copy = copies[index];
        start.options.recovered = RecoveredLevel{copy.kept.level, copy.kept.setName};
        takeOver = copy.path;
        if (!copy.kept.folder.empty() && copy.kept.folder != CurrentFolder()) {
            std::fprintf(stderr, "%s: the recovered level was kept in %s; a save puts it in the current folder\n",
                         program.c_str(), copy.kept.folder.c_str());
        }
    }
    if (!folder.empty()) {
        start.keeper = std::make_unique<RecoveryKeeper>(folder, program, takeOver);
        start.options.keeper = start.keeper.get();
    }
    return std::nullopt;
}

}  // namespace tilepad
