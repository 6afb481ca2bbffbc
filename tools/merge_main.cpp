// tilepad-merge BASE OURS THEIRS PATH: git's merge driver for level files
// (merge.tilepad.driver "tilepad-merge %O %A %B %P"). Merges one file of a
// level file set as a level and leaves the result in OURS: exit 0 when it
// merged cleanly, 1 for a conflict (OURS is left as it was), 2 for a wrong
// call. tilepad-merge --install sets the driver up in the current repository.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/guarded_main.h"
#include "tools/level_merge.h"
#include "base/option_table.h"

extern char** environ;

namespace tilepad {

namespace {

namespace fs = std::filesystem;

// Level files are a few hundred bytes; anything far larger is no level file.
constexpr std::size_t kMostBytes = 1 << 20;

// An empty problem means the read succeeded. Test that and not bytes, which are empty for an empty
// file too and may hold a part of the file when the read broke off.
struct FileRead {
    std::string bytes;
    std::string problem;  // why it could not be read
};

// See docs/deliberate.md, T8.
// A regular file's bytes (a FIFO, a device or a folder is refused, and is
// never waited on).
FileRead ReadRegularFile(const std::string& path) {
    FileRead read;
    // Without O_NONBLOCK the open itself would wait on a FIFO until something writes to it, before
    // its type could be looked at.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        read.problem = errno == ENOENT ? "no such file" : std::strerror(errno);
        return read;
    }
    struct stat st {};
    // Asks about the open descriptor, not the path, so the file checked is the file read even if
    // the path changes hands in between.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        read.problem = S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file";
        return read;
    }
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            read.problem = std::strerror(errno);
            break;
        }
        if (n == 0) break;
        read.bytes.append(buffer, static_cast<std::size_t>(n));
        // Checked as the bytes arrive, so a huge file is given up after at most one buffer beyond
        // the limit; a file of exactly 1048576 bytes still passes.
        if (read.bytes.size() > kMostBytes) {
            read.problem = "larger than any level file";
            break;
        }
    }
    ::close(fd);
    return read;
}

// Replaces the file at path with bytes: a temporary beside it, renamed over
// it, so a merge cut short leaves ours whole.
std::string ReplaceFile(const std::string& path, const std::string& bytes) {
    const fs::path target(path);
    // It has to lie in the same folder, because rename works only within one file system. For a
    // bare file name the parent path is empty and the temporary lands in the current folder.
    std::string temporary = (target.parent_path() / (".tilepad-merge-XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return std::strerror(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    struct stat st {};
    // mkstemp creates the file for its owner alone, so the permissions of the file to be replaced
    // are copied over before the rename.
    if (::stat(path.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
    // fsync comes before the rename, so the new name does not point to data that has not reached
    // the disk. errno is kept right after, since close may overwrite it.
    const bool written = done == bytes.size() && ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int why = written ? errno : saved;
        ::unlink(temporary.c_str());
        // EIO stands in when errno was left at 0, which would otherwise read as a success message.
        return std::strerror(why != 0 ? why : EIO);
    }
    return "";
}

// ---- --install -----------------------------------------------------------------

struct Ran {
    // Stays -1 when git could not be started or was ended by a signal, so a test for 0 covers
    // these too.
    int code = -1;
    std::string out;
};

// Runs git with the arguments, standard output captured.
Ran RunGit(const std::vector<std::string>& args) {
    Ran ran;
    int pipe[2];
    // The close-on-exec flag keeps both pipe ends out of git; the copy made as its standard output
    // does not inherit the flag and stays open.
    if (::pipe2(pipe, O_CLOEXEC) != 0) return ran;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    std::vector<std::string> all{"git"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of all, so it must be complete before this loop and
    // outlive the spawn.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, "git", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (spawned == 0) {
        char buffer[512];
        ssize_t n;
        // Reads to the end before waiting: git would block on a full pipe if nobody emptied it.
        // The end comes only because this process has closed its own write end above.
        while ((n = ::read(pipe[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0) ran.out.append(buffer, static_cast<std::size_t>(n));
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(pipe[0]);
    return ran;
}

std::string ShellQuoted(const std::string& text) {
    std::string out = "'";
    // A single quote closes the quoting, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'. git hands the driver line to a shell, so a path with blanks needs this.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// How git should call this program: by its name when PATH finds this very
// program under it, else by its full path.
std::string ProgramForGit() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "tilepad-merge";
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    for (std::size_t begin = 0; begin <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', begin), dirs.size());
        const std::string dir = dirs.substr(begin, end - begin);
        std::error_code e;
        // equivalent compares the files themselves, so a link to this program counts as well; a
        // folder without the program gives false, not an exception.
        if (!dir.empty() && fs::equivalent(fs::path(dir) / "tilepad-merge", self, e)) return "tilepad-merge";
        begin = end + 1;
    }
    return ShellQuoted(self.string());
}

// See docs/deliberate.md, T9.
int Install(std::ostream& out, std::ostream& err) {
    const Ran top = RunGit({"rev-parse", "--show-toplevel"});
    if (top.code != 0 || top.out.empty()) {
        err << "tilepad-merge: --install: not in a git repository (or git is missing)\n";
        return 1;
    }
    const std::string root = top.out.substr(0, top.out.find('\n'));
    // git fills these in as base, ours, theirs and the path in the work tree, the order in which
    // Merge reads its files.
    const std::string driver = ProgramForGit() + " %O %A %B %P";
    if (RunGit({"config", "merge.tilepad.name", "TILEPAD level files, merged as levels"}).code != 0 ||
        RunGit({"config", "merge.tilepad.driver", driver}).code != 0) {
        err << "tilepad-merge: --install: git config failed\n";
        return 1;
    }
    out << "git config merge.tilepad.driver \"" << driver << "\"\n";

    const fs::path attributes = fs::path(root) / ".gitattributes";
    std::string text;
    {
        std::ifstream in(attributes, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string added;
    for (const char* pattern : {"*.DAT", "*.PNT", "*.ENE"}) {
        // -text: git stores and hands over the files byte for byte, CR LF
        // and all, whatever the repository's line-end settings.
        const std::string line = std::string(pattern) + " -text merge=tilepad";
        // The newlines around both texts make this a match of whole lines, the first one included,
        // so a commented-out pattern does not count. Only missing lines are added.
        if (("\n" + text).find("\n" + line + "\n") == std::string::npos) added += line + "\n";
    }
    if (!added.empty()) {
        std::ofstream file(attributes, std::ios::binary | std::ios::app);
        // Keeps the first added pattern from running on from a last line without a line end.
        if (!text.empty() && text.back() != '\n') file << "\n";
        file << added;
        // A failed open and a failed write both show here, since the stream keeps its error state.
        if (!file.flush()) {
            err << "tilepad-merge: --install: cannot write " << attributes.string() << "\n";
            return 1;
        }
        out << attributes.string() << ": added\n" << added;
    } else {
        out << attributes.string() << ": already names the driver\n";
    }
    return 0;
}

// ---- the merge --------------------------------------------------------------------

int Merge(const std::vector<std::string>& files, std::ostream& err) {
    // git's %O, %A and %B are temporary files whose names do not tell the kind, so kind and
    // messages go by PATH.
    const std::string& shown = files[3];
    const std::optional<LevelFileKind> kind = LevelFileKindOf(shown);
    if (!kind) {
        err << shown << ": not a file of a level file set (.DAT, .PNT or .ENE); nothing merged\n";
        return 2;
    }
    const char* sides[3] = {"base", "ours", "theirs"};
    std::string bytes[3];
    for (int s = 0; s < 3; ++s) {
        const FileRead read = ReadRegularFile(files[static_cast<std::size_t>(s)]);
        if (!read.problem.empty()) {
            err << shown << ": " << sides[s] << " (" << files[static_cast<std::size_t>(s)] << "): " << read.problem
                << "; nothing merged\n";
            return 2;
        }
        bytes[s] = read.bytes;
    }
    const LevelMergeResult result = MergeLevelFileBytes(*kind, bytes[0], bytes[1], bytes[2]);
    for (const std::string& conflict : result.conflicts) err << shown << ": " << conflict << "\n";
    if (!result.merged) {
        err << shown << ": left as ours, marked conflicted\n";
        return 1;
    }
    // OURS is not touched before ReplaceFile below; the returns up to there leave it as it was,
    // which git then keeps as the conflicted file.
    std::string merged;
    try {
        merged = EditorBytesOf(*result.merged);
    } catch (const ServiceError& e) {
        err << shown << ": the merge could not be saved: " << ErrorMessage(e.Number()) << "; left as ours\n";
        return 1;
    } catch (const std::exception& e) {
        err << shown << ": the merge could not be saved: " << e.what() << "; left as ours\n";
        return 1;
    }
    // What the editor saved must read back as the merge, or it is not kept.
    const ParsedLevelFile again = ParseLevelFile(*kind, merged);
    if (!again.content || !(*again.content == *result.merged)) {
        err << shown << ": the merge does not read back as merged; left as ours\n";
        return 1;
    }
    const std::string problem = ReplaceFile(files[1], merged);
    if (!problem.empty()) {
        err << shown << ": cannot write the merge to " << files[1] << ": " << problem << "\n";
        return 1;
    }
    return 0;
}

int RunMerge(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    bool install = false;
    const ToolCommandLine line{
        "tilepad-merge",
        {"BASE OURS THEIRS PATH", "--install"},
        "git's merge driver for level file sets: merges one file (PATH, a .DAT, .PNT or\n"
        ".ENE) from BASE, OURS and THEIRS as a level, not as lines, and leaves the result\n"
        "in OURS, as the editor saves it. The ground file merges column by column, the\n"
        "items and enemies files as the columns of each kind. Each conflict goes to\n"
        "standard error; OURS then stays as it was. An empty BASE is an empty level.\n"
        "In git: merge.tilepad.driver \"tilepad-merge %O %A %B %P\" and lines such as\n"
        "\"*.DAT -text merge=tilepad\" in .gitattributes (--install writes both).",
        {
            {"--install", "", "", "set the driver up in the current git repository and its .gitattributes",
             SetsFlag(install)},
        },
        "Exit status: 0 when merged cleanly, 1 for a conflict (or a failed --install),\n"
        "2 for a wrong call or a file that cannot be read.",
    };
    std::vector<std::string> operands;
    // install is read after this call, which sets it through the table; a code that comes back
    // ends the run here.
    if (auto code = ParseCommandLine(line, args, operands, out, err)) return *code;
    if (install) {
        if (!operands.empty()) return WrongCall(line, "--install takes no files", err);
        return Install(out, err);
    }
    // Merge reads files[0] to files[3] without a check of its own and relies on this one.
    if (operands.size() != 4) {
        return WrongCall(line, "BASE, OURS, THEIRS and PATH are needed, " + std::to_string(operands.size()) + " given",
                         err);
    }
    return Merge(operands, err);
}

}  // namespace

}  // namespace tilepad

int main(int argc, char** argv) {
    return tilepad::GuardedMain("tilepad-merge", [&] {
        const std::vector<std::string> args(argv + 1, argv + argc);
        const int code = tilepad::RunMerge(args, std::cout, std::cerr);
        std::cout.flush();
        return code;
    });
}
