#include "platform/command_line.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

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

// See docs/deliberate.md, U5, B1.
std::vector<ToolOption> EditorOptions(EditorArguments& into) {
    return {
        {"--recover", "", "list | N", "start with a kept copy of unsaved work (the newest, or copy N), or list them",
         [&into](const std::string& word) {
             into.recover = true;
             into.recoverWord = word;
             std::string error;
             return word.empty() || TakeRecoverWord(word, into, error) ? std::string() : error;
         },
         // The next word belongs to --recover only when it is one of its own.
         [](const std::string& next) { return next == "list" || IsNumber(next); }},
    };
}

std::string TakeLevel(const std::string& word, EditorArguments& into) {
    if (!into.level.empty()) return "more than one LEVEL: '" + into.level + "' and '" + word + "'";
    if (word.empty()) return "an empty LEVEL";
    into.level = word;
    return "";
}

bool CheckEditorArguments(const EditorArguments& arguments, std::string& error) {
    if (arguments.recover && !arguments.level.empty()) {
        error = "LEVEL and --recover cannot go together";
        return false;
    }
    return true;
}

ToolCommandLine EditorCommandLine(EditorArguments& into) {
    ToolCommandLine line{
        "tilepad",
        {"[--terminal] [LEVEL]", "[--terminal] --recover [list | N]", "--help | --version"},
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
        "  Alt+Enter   fullscreen and back",
        {{"--terminal", "", "", "run in this terminal, even with a display", SetsFlag(into.terminal), nullptr}},
        "--recover list lists the copies kept, newest first; --recover N starts with copy N\n"
        "of that list. While the level differs from its set, a copy is kept in\n"
        "$XDG_STATE_HOME/tilepad (by default ~/.local/state/tilepad), the newest 20; a\n"
        "recovered level counts as unsaved until it is saved. See man tilepad.",
    };
    for (ToolOption& option : EditorOptions(into)) line.options.push_back(std::move(option));
    return line;
}

bool ParseEditorArguments(int argc, char** argv, EditorArguments& into, std::string& error) {
    const ToolCommandLine line = EditorCommandLine(into);
    std::vector<std::string> operands;
    AskedFor asked = AskedFor::nothing;
    error = TakeCommandLine(line, {argv + 1, argv + argc}, operands, asked);
    if (!error.empty()) return false;
    into.help = asked == AskedFor::help;
    into.version = asked == AskedFor::version;
    if (asked != AskedFor::nothing) return true;
    for (const std::string& word : operands) {
        error = TakeLevel(word, into);
        if (!error.empty()) return false;
    }
    return CheckEditorArguments(into, error);
}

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
