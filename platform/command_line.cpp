/*
 * Turns the command line into a start the editor can use, or into an exit code.
 * ParseEditorArguments hands the words in turn to TakeEditorArgument, which fills EditorArguments
 * and reports a bad word through a shared error string; CheckEditorArguments then refuses words
 * that do not go together. PrepareStart works from the finished arguments: it lists the recovery
 * copies or takes one, then builds the keeper and the options. The help and version flags are only
 * recorded here, and separate functions supply their texts.
 */
#include "platform/command_line.h"

#include <unistd.h>

#include <climits>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#ifndef TILEPAD_VERSION
// A build that defines this must give a quoted string, because EditorVersion appends it to a
// std::string.
#define TILEPAD_VERSION "unknown"
#endif

namespace tilepad {

namespace {

// Digits only, so "-1" and "+1" fail. The limit of six digits keeps the value at 999999 or less,
// which std::atoi can always hold in an int. "0" passes here and is refused later by
// TakeRecoverWord.
bool IsNumber(const std::string& text) {
    return !text.empty() && text.size() <= 6 && text.find_first_not_of("0123456789") == std::string::npos;
}

// See docs/deliberate.md, U16.
// A copy's file as the end's hint names it: a path with a slash, or a name
// ending in .level.
bool IsCopyPath(const std::string& word) {
    // The size test asks for at least one character before the ending, so a bare ".level" is no
    // path, and it keeps size() - 6 from wrapping round on short words.
    return word.find('/') != std::string::npos ||
           (word.size() > 6 && word.compare(word.size() - 6, 6, ".level") == 0);
}

// Sorts the word into one of three fields, or sets error and returns false. Both callers ignore
// the result, so error is what carries the failure on.
bool TakeRecoverWord(const std::string& word, EditorArguments& into, std::string& error) {
    if (word == "list") {
        into.recoverList = true;
        return true;
    }
    if (IsCopyPath(word)) {
        into.recoverPath = word;
        return true;
    }
    // 0 is refused because PrepareStart reads recoverNumber 0 as "the first readable copy", not as
    // a copy's number.
    if (IsNumber(word) && std::atoi(word.c_str()) >= 1) {
        into.recoverNumber = std::atoi(word.c_str());
        return true;
    }
    error = "--recover takes list, a copy's number from the list or its file, not '" + word + "'";
    return false;
}

// Gives an empty string when getcwd fails, for instance when the folder has been removed.
std::string CurrentFolder() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

}  // namespace

// See docs/deliberate.md, U5.
bool TakeEditorArgument(int argc, char** argv, int& i, EditorArguments& into, std::string& error) {
    // True means the word was dealt with, even if it was wrong, so a caller has to look at error
    // as well. False means the word is not one this function takes, and into is then unchanged.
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
            // "--recover 3" takes the 3, while "--recover LEVEL1" leaves LEVEL1 to be read as a
            // LEVEL, which CheckEditorArguments then refuses beside --recover.
            const std::string next = argv[i + 1];
            if (next == "list" || IsNumber(next) || IsCopyPath(next)) {
                // i is the caller's loop index: moving it on keeps the word from being read a
                // second time as a LEVEL.
                ++i;
                TakeRecoverWord(next, into, error);
            }
        }
        return true;
    }
    if (arg.rfind("--recover=", 0) == 0) {
        into.recover = true;
        // Skips the ten characters of "--recover=". Whatever follows must be a recover word, so
        // "--recover=LEVEL1" and an empty value are errors here.
        TakeRecoverWord(arg.substr(10), into, error);
        return true;
    }
    if (arg == "--") return false;
    // This takes in a lone "-" too. A level name that starts with a dash has to come after "--".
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

// Runs after the last word, since LEVEL and --recover may come in either order. An error already
// set is kept as it is.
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
        // Only the first "--" is a switch; after it each word is a name, so "-- --help" asks for a
        // level called "--help".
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
        // Stops at the first bad word, so a later one cannot overwrite its message.
        if (!error.empty()) return false;
    }
    return CheckEditorArguments(into, error);
}

std::string EditorUsage() {
    return "usage: tilepad [--terminal] [LEVEL]\n"
           "       tilepad [--terminal] --recover [list | N | PATH]\n"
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
           "  --recover PATH    start with the copy in that file\n"
           "  --help            show this and exit\n"
           "  --version         show the version and exit\n"
           "\n"
           "While the level differs from its set, a copy is kept in $XDG_STATE_HOME/tilepad\n"
           "(by default ~/.local/state/tilepad), the newest 20; a recovered level counts as\n"
           "unsaved until it is saved. See man tilepad.\n";
}

std::string EditorVersion() { return std::string("tilepad ") + TILEPAD_VERSION + "\n"; }

namespace {

// An id of 3 starts the line with "  3  ", an id of 0 with "  -  ". An unreadable copy returns
// before kept is looked at.
std::string ListLine(const RecoveryCopy& copy) {
    const std::string number = copy.id > 0 ? std::to_string(copy.id) : "-";
    char head[32];
    std::snprintf(head, sizeof head, "%3s  ", number.c_str());
    if (!copy.readable) return head + ("cannot be read: " + copy.path + " (" + copy.problem + ")");
    const KeptLevel& kept = copy.kept;
    std::string line = head + KeptTimeText(kept.time) + "  " + (kept.setName.empty() ? "(never saved)" : kept.setName) +
                       "  in " + kept.folder + ": " + KeptContentText(kept.level);
    if (SavedAfter(kept)) line += "; " + kept.setName + " was saved after this copy";
    // Any holder but 0 counts as open elsewhere; a negative one is reported without a pid.
    if (copy.holder != 0) {
        line += "; open in another editor";
        if (copy.holder > 0) line += " (pid " + std::to_string(copy.holder) + ")";
    }
    // A copy with id 0 cannot be asked for by number, so its line ends with the command that names
    // its file.
    if (copy.id == 0) line += "; tilepad --recover " + copy.path;
    return line;
}

// The set's name as the files and the title spell it.
std::string ShownSetName(const std::string& typed) {
    std::string name = typed;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF, which a plain char can hold.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// See docs/deliberate.md, U17.
// An unsaved copy of the set opened at start that is newer than its files.
std::string NewerCopyNotice(const std::vector<RecoveryCopy>& copies, const std::string& level) {
    const std::string name = ShownSetName(level), here = CurrentFolder();
    for (const RecoveryCopy& copy : copies) {
        // The folder has to match as well, since the same name in another folder is another set.
        // Copies with id 0 are passed over because the notice ends with a number for --recover.
        if (!copy.readable || copy.id == 0 || copy.kept.setName != name || copy.kept.folder != here) continue;
        // A copy older than the saved files is skipped without ending the search; the first one
        // that passes gives the notice.
        if (SavedAfter(copy.kept)) continue;
        return "an unsaved copy of " + name + " from " + KeptClockText(copy.kept.time) +
               " is kept: tilepad --recover " + std::to_string(copy.id);
    }
    return "";
}

}  // namespace

// Returns an exit code when the run ends here: 0 after a list, 1 when no copy could be taken. An
// empty optional means start is filled in and the editor can go on.
std::optional<int> PrepareStart(const EditorArguments& arguments, const std::string& program, PreparedStart& start) {
    std::string why;
    // An empty folder does not stop the start: why then supplies the reason, for the message below
    // and for the keeper.
    const std::string folder = RecoveryFolder(why);
    start.options.openSet = arguments.level;
    TakenCopy taken;
    bool takeOver = false;
    if (arguments.recover) {
        const std::vector<RecoveryCopy> copies = folder.empty() ? std::vector<RecoveryCopy>{} : ListRecoveryCopies(folder);
        if (arguments.recoverList) {
            if (copies.empty()) std::printf("No copies of unsaved work in %s.\n", folder.c_str());
            for (const RecoveryCopy& copy : copies) std::printf("%s\n", ListLine(copy).c_str());
            std::fflush(stdout);
            return 0;
        }
        // A path given by the user is used directly, without a look through copies.
        std::string path = arguments.recoverPath, called;
        if (!path.empty()) {
            called = "copy " + path;
        } else {
            const RecoveryCopy* chosen = nullptr;
            for (const RecoveryCopy& copy : copies) {
                // Without a number the first readable copy wins, and the null test keeps later
                // ones from replacing it. If copy 1 is unreadable and copy 2 is not, plain
                // --recover takes 2, while "--recover 1" picks 1 and fails below.
                const bool wanted = arguments.recoverNumber == 0 ? copy.readable && chosen == nullptr
                                                                 : copy.id == arguments.recoverNumber;
                if (wanted) chosen = &copy;
            }
            if (chosen != nullptr && !chosen->readable) {
                std::fprintf(stderr, "%s: copy %d cannot be read: %s (%s)\n", program.c_str(), chosen->id,
                             chosen->path.c_str(), chosen->problem.c_str());
                return 1;
            }
            if (chosen == nullptr) {
                if (copies.empty()) {
                    std::fprintf(stderr, "%s: no copy of unsaved work to recover in %s\n", program.c_str(),
                                 folder.empty() ? why.c_str() : folder.c_str());
                } else if (arguments.recoverNumber == 0) {
                    std::fprintf(stderr, "%s: no copy in %s can be read; %s --recover list shows why\n",
                                 program.c_str(), folder.c_str(), program.c_str());
                } else {
                    std::fprintf(stderr, "%s: there is no copy %d to recover; %s --recover list shows those kept\n",
                                 program.c_str(), arguments.recoverNumber, program.c_str());
                }
                return 1;
            }
            path = chosen->path;
            called = chosen->id > 0 ? "copy " + std::to_string(chosen->id) : "copy " + chosen->path;
        }
        pid_t holder = 0;
        std::string error;
        // Held and Taken both go on to use taken.kept after the switch; only Taken can set
        // takeOver.
        switch (TakeRecoveryCopy(path, taken, holder, error)) {
            case TakeResult::Unreadable:
                std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
                return 1;
            case TakeResult::Held:
                // See docs/deliberate.md, U10.
            {
                const std::string pid = holder > 0 ? " (pid " + std::to_string(holder) + ")" : "";
                std::fprintf(stderr, "%s: %s is open in another editor%s; this run starts from a new copy of it\n",
                             program.c_str(), called.c_str(), pid.c_str());
            }
                break;
            case TakeResult::Taken: {
                // Only a copy of the state folder is continued; one elsewhere
                // is read and a new copy made.
                const std::string where = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
                // Both folders are resolved so that links and relative spellings of one folder
                // compare equal. A path without a slash is looked up in ".". If either call gives
                // null, takeOver stays false.
                char* real = realpath(where.empty() ? "." : where.c_str(), nullptr);
                char* own = folder.empty() ? nullptr : realpath(folder.c_str(), nullptr);
                takeOver = real && own && std::string(real) == own;
                std::free(real);
                std::free(own);
                if (!takeOver) {
                    // The copy will not be continued, so its descriptor is closed here, and -1
                    // keeps the old number from being used again. With takeOver set it stays open
                    // and reaches the keeper inside taken.
                    close(taken.fd);
                    taken.fd = -1;
                }
                break;
            }
        }
        start.options.recovered = RecoveredLevel{taken.kept.level, taken.kept.setName};
        if (!taken.kept.folder.empty() && taken.kept.folder != CurrentFolder()) {
            std::fprintf(stderr, "%s: the recovered level was kept in %s; a save puts it in the current folder\n",
                         program.c_str(), taken.kept.folder.c_str());
        }
    }
    // Built only now because takeOver has to be settled first. A null pointer tells the keeper
    // there is no copy to continue. taken is a local, so its address is good only until this
    // function returns.
    start.keeper = std::make_unique<RecoveryKeeper>(folder, program, takeOver ? &taken : nullptr,
                                                    folder.empty() ? why : "");
    // The options only borrow the keeper; start owns it and has to outlive their use.
    start.options.keeper = start.keeper.get();
    // Only a start with a LEVEL gets here, which CheckEditorArguments does not allow together with
    // --recover. The notice goes to stderr and to the keeper, and the start goes on either way.
    if (!arguments.level.empty() && !folder.empty()) {
        const std::string notice = NewerCopyNotice(ListRecoveryCopies(folder), arguments.level);
        if (!notice.empty()) {
            std::fprintf(stderr, "%s: %s\n", program.c_str(), notice.c_str());
            start.keeper->SetStartNotice(notice);
        }
    }
    return std::nullopt;
}

}  // namespace tilepad
