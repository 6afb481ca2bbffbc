#include "platform/shared/recovery_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <set>

#include "level/level_file_set.h"

namespace tilepad {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPrefix = "kept-";
constexpr const char* kSuffix = ".level";
// See docs/deliberate.md, U3.
// At most about once a second: a designer's key presses cost no disk work.
constexpr auto kWriteGap = std::chrono::seconds(1);
// Larger files are no copy of ours.
constexpr off_t kLargestCopy = 64 * 1024;
constexpr int kLargestId = 999999;

// A writer killed between creating its temporary and renaming it leaves the
// temporary; one older than this is nobody's any more.
constexpr time_t kStaleTemporarySeconds = 60;

// Matches the temporaries of WriteRecoveryFile, such as
// ".kept-20261224-130501-77-0.level.77-1.tmp". The leading dot keeps them out of IsCopyName.
bool IsTemporaryName(const std::string& name) {
    const std::string head = std::string(".") + kPrefix, tail = ".tmp";
    return name.size() > head.size() + tail.size() && name.compare(0, head.size(), head) == 0 &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

// The strict size test asks for at least one character between prefix and suffix, so "kept-.level"
// is no copy.
bool IsCopyName(const std::string& name) {
    const std::size_t p = std::strlen(kPrefix), s = std::strlen(kSuffix);
    return name.size() > p + s && name.compare(0, p, kPrefix) == 0 && name.compare(name.size() - s, s, kSuffix) == 0;
}

// See docs/deliberate.md, U9.
// kept-ID.level: the id of a copy; 0 for the older kept-TIME-PID-N.level.
int IdOfName(const std::string& name) {
    if (!IsCopyName(name)) return 0;
    const std::string middle = name.substr(std::strlen(kPrefix), name.size() - std::strlen(kPrefix) - std::strlen(kSuffix));
    if (middle.empty() || middle.size() > 6 || middle.find_first_not_of("0123456789") != std::string::npos ||
        middle[0] == '0') {
        return 0;
    }
    return std::atoi(middle.c_str());
}

std::string NameOfId(int id) { return kPrefix + std::to_string(id) + kSuffix; }

std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

// Makes each missing folder of the path with mode 0700, then opens the last
// one; it must be a folder of ours, not a link; a wider mode is narrowed.
int OpenFolder(const std::string& folder, std::string& error) {
    if (folder.empty()) {
        error = "no state folder";
        return -1;
    }
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = Reason("cannot make " + part);
            return -1;
        }
    }
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        struct stat st {};
        if (lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            error = folder + " is a link, not a folder";
        } else if (errno == ENOTDIR) {
            error = folder + " is not a folder";
        } else {
            error = Reason("cannot open " + folder);
        }
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
        close(fd);
        error = folder + " is not the user's own folder";
        return -1;
    }
    if ((st.st_mode & 077) != 0) fchmod(fd, 0700);
    return fd;
}

struct FolderEntry {
    std::string name;
    struct stat st {};
};

// The files named as copies (or as their temporaries), whatever they are.
std::vector<FolderEntry> NamedFiles(int dirFd, bool temporaries = false) {
    std::vector<FolderEntry> found;
    const int listFd = dup(dirFd);
    if (listFd < 0) return found;
    DIR* dir = fdopendir(listFd);
    if (!dir) {
        close(listFd);
        return found;
    }
    // The duplicate shares the offset of an earlier listing.
    rewinddir(dir);
    while (const dirent* entry = readdir(dir)) {
        FolderEntry e;
        e.name = entry->d_name;
        if (!(temporaries ? IsTemporaryName(e.name) : IsCopyName(e.name))) continue;
        if (fstatat(dirFd, e.name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        found.push_back(e);
    }
    closedir(dir);
    return found;
}

bool Ours(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == geteuid(); }

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > static_cast<std::size_t>(kLargestCopy)) break;
    }
    return text;
}

std::optional<std::string> ReadSmallFile(int dirFd, const std::string& name) {
    const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string text = ReadAll(fd);
    close(fd);
    return text;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string WorkingFolder() {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means the buffer is too small, so it doubles from 4096 bytes. Any other error, or
        // a buffer already over 1 MiB, gives an empty name.
        if (errno != ERANGE || buffer.size() > (1u << 20)) return "";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// See docs/deliberate.md, U10.
// The process holding an flock on the file, from the kernel's table of
// locks; -1 when it holds none we can see or the table cannot be read.
pid_t LockHolder(const struct stat& st) {
    std::ifstream locks("/proc/locks");
    std::string line;
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
        if (line.find(" FLOCK ") == std::string::npos) continue;
        char kind[16], mode[16], access[16], where[64];
        long pid = 0;
        int index = 0;
        if (std::sscanf(line.c_str(), "%d: %15s %15s %15s %ld %63s", &index, kind, mode, access, &pid, where) != 6) {
            continue;
        }
        if (std::strcmp(where, wanted) == 0 && pid > 0) return static_cast<pid_t>(pid);
    }
    return -1;
}

// Whether someone holds the file's lock: tried without waiting and let go
// at once when free.
bool IsHeld(int dirFd, const std::string& name, const struct stat& st) {
    const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat opened {};
    bool held = false;
    if (fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino && opened.st_dev == st.st_dev) {
        held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    }
    close(fd);
    return held;
}

// Removes the copy unless someone holds it (locked while it goes, so that
// nobody takes it meanwhile).
void RemoveUnheld(int dirFd, const std::string& name) {
    const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    struct stat opened {}, there {};
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &opened) == 0 &&
        fstatat(dirFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && opened.st_ino == there.st_ino &&
        opened.st_dev == there.st_dev) {
        unlinkat(dirFd, name.c_str(), 0);
    }
    close(fd);
}

// Creates a temporary for name, locked, filled with text; its fd, or -1.
int WriteTemporary(int dirFd, const std::string& folder, const std::string& name, const std::string& text,
                   bool durable, std::string& temporary, std::string& error) {
    static std::atomic<unsigned> counter{0};
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = "." + name + "." + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".tmp";
        fd = openat(dirFd, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = Reason("cannot create a file in " + folder);
        return -1;
    }
    // Locked before it is the copy, so the copy is never free while ours.
    flock(fd, LOCK_EX | LOCK_NB);
    bool ok = WriteAll(fd, text);
    if (!ok) error = Reason("cannot write in " + folder);
    if (ok && durable && fsync(fd) != 0) {
        error = Reason("cannot store a file in " + folder);
        ok = false;
    }
    if (!ok) {
        close(fd);
        unlinkat(dirFd, temporary.c_str(), 0);
        return -1;
    }
    return fd;
}

// The folder is free of space (a full disk) or of writing (read-only).
bool FolderWritable(int dirFd, const std::string& folder, std::string& error) {
    // Worded as the write would fail.
    if (faccessat(dirFd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        error = Reason("cannot create a file in " + folder);
        return false;
    }
    struct statvfs vfs {};
    if (fstatvfs(dirFd, &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0) {
        errno = EROFS;
        error = Reason("cannot create a file in " + folder);
        return false;
    }
    if (fstatvfs(dirFd, &vfs) == 0 && vfs.f_bavail == 0 && geteuid() != 0) {
        errno = ENOSPC;
        error = Reason("cannot write in " + folder);
        return false;
    }
    return true;
}

struct ReadCopy {
    FolderEntry entry;
    int id = 0;
    std::optional<KeptLevel> kept;
    std::string problem;
};

std::vector<ReadCopy> ReadCopies(int dirFd) {
    std::vector<ReadCopy> copies;
    for (const FolderEntry& entry : NamedFiles(dirFd)) {
        ReadCopy copy{entry, IdOfName(entry.name), std::nullopt, ""};
        if (S_ISLNK(entry.st.st_mode)) {
            copy.problem = "a link, not a copy";
        } else if (!S_ISREG(entry.st.st_mode)) {
            copy.problem = "not a regular file";
        } else if (entry.st.st_uid != geteuid()) {
            copy.problem = "not the user's own file";
        } else if (entry.st.st_size > kLargestCopy) {
            copy.problem = "too large for a copy";
        } else if (const auto text = ReadSmallFile(dirFd, entry.name); !text) {
            copy.problem = std::strerror(errno);
        } else {
            std::string why;
            copy.kept = ParseKeptLevel(*text, why);
            if (!copy.kept) copy.problem = why;
        }
        copies.push_back(std::move(copy));
    }
    return copies;
}

// The smallest id no file of the folder bears.
int FreeId(int dirFd) {
    std::set<int> used;
    for (const FolderEntry& entry : NamedFiles(dirFd)) used.insert(IdOfName(entry.name));
    for (const FolderEntry& entry : NamedFiles(dirFd, true)) {
        // A temporary names the copy it is written for.
        used.insert(IdOfName(entry.name.substr(1, entry.name.find(kSuffix) + std::strlen(kSuffix) - 1)));
    }
    int id = 1;
    while (used.count(id) && id < kLargestId) ++id;
    return id;
}

// The folder's lock, for pruning: waited for a moment at most, so that a
// process of the user's own holding it cannot hang an editor's end.
bool LockFolder(int dirFd) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (flock(dirFd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        usleep(50000);
    }
    return false;
}

// A first write: the temporary becomes the copy of a free id, never over a
// file that is there, so two editors never share an id.
bool RenameToFreeId(int dirFd, const std::string& temporary, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = NameOfId(FreeId(dirFd));
        if (renameat2(dirFd, temporary.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without it: a hard link fails as well where the name is taken.
            if (linkat(dirFd, temporary.c_str(), dirFd, name.c_str(), 0) == 0) {
                unlinkat(dirFd, temporary.c_str(), 0);
                return true;
            }
        }
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

bool SameWork(const KeptLevel& a, const KeptLevel& b) {
    return a.level == b.level && a.setName == b.setName && a.folder == b.folder;
}

// Prune under the folder's lock (the caller holds it). `finalName` is a
// copy whose run has ended: its content no longer changes.
void PruneLocked(int dirFd, const std::string& finalName = "") {
    std::vector<ReadCopy> copies = ReadCopies(dirFd);
    std::vector<ReadCopy*> readable;
    for (ReadCopy& copy : copies) {
        if (copy.kept && Ours(copy.entry.st)) readable.push_back(&copy);
    }
    std::sort(readable.begin(), readable.end(), [](const ReadCopy* a, const ReadCopy* b) {
        if (a->kept->time != b->kept->time) return a->kept->time > b->kept->time;
        return a->entry.st.st_mtim.tv_sec != b->entry.st.st_mtim.tv_sec
                   ? a->entry.st.st_mtim.tv_sec > b->entry.st.st_mtim.tv_sec
                   : a->entry.st.st_mtim.tv_nsec > b->entry.st.st_mtim.tv_nsec;
    });
    // Old names get an id of their own, so the list can name them.
    for (ReadCopy* copy : readable) {
        if (copy->id != 0 || IsHeld(dirFd, copy->entry.name, copy->entry.st)) continue;
        const int id = FreeId(dirFd);
        if (renameat2(dirFd, copy->entry.name.c_str(), dirFd, NameOfId(id).c_str(), RENAME_NOREPLACE) == 0) {
            copy->entry.name = NameOfId(id);
            copy->id = id;
        }
    }
    std::size_t kept = 0;
    // Newer copies that no editor changes any more.
    std::vector<const KeptLevel*> settled;
    for (ReadCopy* copy : readable) {
        const bool held = IsHeld(dirFd, copy->entry.name, copy->entry.st);
        // See docs/deliberate.md, U11.
        const bool twin =
            std::any_of(settled.begin(), settled.end(), [&](const KeptLevel* n) { return SameWork(*n, *copy->kept); });
        if ((twin || kept >= kKeptCopies) && !held) {
            RemoveUnheld(dirFd, copy->entry.name);
            continue;
        }
        if (!held || copy->entry.name == finalName) settled.push_back(&*copy->kept);
        ++kept;
    }
    const time_t now = std::time(nullptr);
    for (const FolderEntry& temporary : NamedFiles(dirFd, true)) {
        if (Ours(temporary.st) && now - temporary.st.st_mtim.tv_sec > kStaleTemporarySeconds) {
            unlinkat(dirFd, temporary.name.c_str(), 0);
        }
    }
}

}  // namespace

std::string RecoveryFolder(std::string& error) {
    // Relative values do not count, as for every XDG folder.
    const char* state = std::getenv("XDG_STATE_HOME");
    // The first usable answer wins: XDG_STATE_HOME, then HOME, then the user database. An empty
    // result means failure, with the reason in error.
    if (state && state[0] == '/') return std::string(state) + "/tilepad";
    const char* home = std::getenv("HOME");
    std::string base = home && home[0] == '/' ? home : "";
    if (base.empty()) {
        if (const passwd* user = getpwuid(geteuid()); user && user->pw_dir && user->pw_dir[0] == '/') base = user->pw_dir;
    }
    if (base.empty()) {
        error = "neither XDG_STATE_HOME nor a home folder is known";
        return "";
    }
    if (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/.local/state/tilepad";
}

std::vector<RecoveryCopy> ListRecoveryCopies(const std::string& folder) {
    std::vector<RecoveryCopy> copies;
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return copies;
    for (ReadCopy& copy : ReadCopies(dirFd)) {
        RecoveryCopy out;
        out.path = folder + "/" + copy.entry.name;
        out.id = copy.id;
        out.readable = copy.kept.has_value();
        out.problem = copy.problem;
        if (copy.kept) out.kept = std::move(*copy.kept);
        if (out.readable && IsHeld(dirFd, copy.entry.name, copy.entry.st)) out.holder = LockHolder(copy.entry.st);
        copies.push_back(std::move(out));
    }
    close(dirFd);
    std::sort(copies.begin(), copies.end(), [](const RecoveryCopy& a, const RecoveryCopy& b) {
        if (a.readable != b.readable) return a.readable;
        if (a.readable && a.kept.time != b.kept.time) return a.kept.time > b.kept.time;
        return a.id != b.id ? a.id > b.id : a.path > b.path;
    });
    return copies;
}

bool SavedAfter(const KeptLevel& kept) {
    if (kept.setName.empty() || kept.folder.empty()) return false;
    // The set's name is the designer's, relative to the folder the copy was
    // kept in; the names are worked out there.
    const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here < 0) return false;
    bool after = false;
    if (chdir(kept.folder.c_str()) == 0) {
        try {
            for (const FileMark& mark : SetMarks(kept.setName)) {
                if (mark.changed / 1000000000 > kept.time) after = true;
            }
        } catch (...) {
        }
        if (fchdir(here) != 0) std::perror("tilepad: cannot go back to the working folder");
    }
    close(here);
    return after;
}

bool WriteRecoveryFile(const std::string& folder, const std::string& name, const std::string& text, bool durable,
                       std::string& error) {
    const int dirFd = OpenFolder(folder, error);
    if (dirFd < 0) return false;
    std::string temporary;
    const int fd = WriteTemporary(dirFd, folder, name, text, durable, temporary, error);
    bool ok = fd >= 0;
    if (ok && renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) != 0) {
        error = Reason("cannot rename in " + folder);
        unlinkat(dirFd, temporary.c_str(), 0);
        ok = false;
    }
    if (fd >= 0) close(fd);
    if (ok && durable) fsync(dirFd);
    close(dirFd);
    return ok;
}

void PruneRecoveryCopies(const std::string& folder) {
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return;
    if (LockFolder(dirFd)) PruneLocked(dirFd);
    close(dirFd);
}

TakeResult TakeRecoveryCopy(const std::string& path, TakenCopy& taken, pid_t& holder, std::string& error) {
    holder = 0;
    // A writer renames a new file over the copy: the lock must be on the file
    // that is there once it is taken.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            error = errno == ELOOP ? path + " is a link, not a copy" : Reason("cannot open " + path);
            return TakeResult::Unreadable;
        }
        struct stat st {}, there {};
        if (fstat(fd, &st) != 0 || !Ours(st) || st.st_size > kLargestCopy) {
            error = path + (S_ISREG(st.st_mode) ? " is not a copy of the user's own" : " is not a regular file");
            close(fd);
            return TakeResult::Unreadable;
        }
        // A lister or a pruner tries the lock for a moment too: a copy is
        // held only when it stays locked.
        bool locked = false;
        for (int wait = 0; wait < 5 && !locked; ++wait) {
            locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (!locked && errno != EWOULDBLOCK) break;
            if (!locked) usleep(10000);
        }
        if (lstat(path.c_str(), &there) != 0 || there.st_ino != st.st_ino || there.st_dev != st.st_dev) {
            close(fd);
            continue;
        }
        const std::string text = ReadAll(fd);
        auto kept = ParseKeptLevel(text, error);
        if (!kept) {
            close(fd);
            error = path + " cannot be read: " + error;
            return TakeResult::Unreadable;
        }
        taken.path = path;
        taken.kept = std::move(*kept);
        if (!locked) {
            holder = LockHolder(st);
            close(fd);
            return TakeResult::Held;
        }
        taken.fd = fd;
        return TakeResult::Taken;
    }
    error = path + " keeps being replaced";
    return TakeResult::Unreadable;
}

RecoveryKeeper::RecoveryKeeper(std::string folder, std::string program, TakenCopy* takeOver, std::string folderError)
    : folder_(std::move(folder)),
      folderError_(std::move(folderError)),
      program_(std::move(program)),
      workingFolder_(WorkingFolder()) {
    if (takeOver && takeOver->fd >= 0) {
        name_ = takeOver->path.substr(takeOver->path.find_last_of('/') + 1);
        heldFd_ = takeOver->fd;
        takeOver->fd = -1;
    }
    // See docs/deliberate.md, U12.
    // A copy that cannot be kept is said before there is work to lose.
    std::string error = folder_.empty() ? folderError_ : "";
    if (error.empty()) {
        const int dirFd = OpenFolder(folder_, error);
        if (dirFd >= 0) {
            FolderWritable(dirFd, folder_, error);
            close(dirFd);
        }
    }
    if (!error.empty()) Failed(error);
}

RecoveryKeeper::~RecoveryKeeper() {
    // An end that did not pass through Ending (an exception nobody caught):
    // what was handed over is still written.
    if (writer_.joinable() || pending_) {
        Stop();
        try {
            if (pending_) Carry(*pending_, true);
        } catch (...) {
        }
    }
    if (heldFd_ >= 0) close(heldFd_);
    for (const std::string& line : notes_) std::fprintf(stderr, "%s: %s\n", program_.c_str(), line.c_str());
    std::fflush(stderr);
}

void RecoveryKeeper::ReportNow() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : notes_) std::fprintf(stderr, "%s: %s\n", program_.c_str(), line.c_str());
    notes_.clear();
    std::fflush(stderr);
}

void RecoveryKeeper::Note(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    notes_.push_back(std::move(line));
}

// The notice, the failure it tells of and the start's note are shared by
// the writer and the editor's thread: under the mutex.
void RecoveryKeeper::SetNotice(std::string notice) {
    if (notice == notice_) return;
    notice_ = std::move(notice);
    noticeChanged_ = true;
    // An idle host sleeps until its next event: the title must not wait
    // for the designer's next key. Under the lock, so never after SetWake(nullptr).
    if (wakeHost_) wakeHost_();
}

void RecoveryKeeper::SetWake(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(mutex_);
    wakeHost_ = std::move(wake);
}

void RecoveryKeeper::SetStartNotice(std::string notice) {
    std::lock_guard<std::mutex> lock(mutex_);
    startNotice_ = notice;
    if (lastError_.empty()) SetNotice(std::move(notice));
}

bool RecoveryKeeper::TakeNotice(std::string& notice) {
    // Asked on every pass: a load of the flag, the lock only on a change.
    if (!noticeChanged_.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    noticeChanged_ = false;
    notice = notice_;
    return true;
}

void RecoveryKeeper::Failed(const std::string& error) {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (error == lastError_) return;
        lastError_ = error;
        text = "no copy of unsaved work can be kept: " + error;
        SetNotice(text);
    }
    if (reportNow_) {
        std::fprintf(stderr, "%s: %s\n", program_.c_str(), text.c_str());
        std::fflush(stderr);
    }
}

void RecoveryKeeper::Succeeded() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (lastError_.empty()) return;
        lastError_.clear();
        SetNotice(startNotice_);
    }
    if (reportNow_) {
        std::fprintf(stderr, "%s: a copy of unsaved work is kept again in %s\n", program_.c_str(), folder_.c_str());
        std::fflush(stderr);
    }
}

std::string RecoveryKeeper::Path() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return name_.empty() ? "" : folder_ + "/" + name_;
}

// The time set here is what marks real content: Carry takes a time of 0 as nothing to write.
void RecoveryKeeper::Keep(const Level& level, const std::string& setName) {
    Hand(Pending{KeptLevel{level, setName, workingFolder_, std::time(nullptr)}, false, false});
}

void RecoveryKeeper::Settled(bool loaded) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        startNotice_.clear();
        if (lastError_.empty()) SetNotice("");
    }
    Hand(Pending{KeptLevel{}, !loaded, loaded});
}

void RecoveryKeeper::Hand(Pending next) {
    bool wake = false;
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A copy that is to stay stays, whatever comes after it.
        if (pending_ && pending_->detach) next.detach = true;
        pending_ = std::move(next);
        // The writer is told only when it waits for work; while it waits
        // out the gap after a write it takes the newest state anyway.
        wake = idle_;
        start = !writer_.joinable() && !writerFailed_ && !stop_;
    }
    // See docs/deliberate.md, U13.
    // The writer's thread starts with the first work, not with the editor.
    if (start) {
        try {
            writer_ = std::thread([this] { Run(); });
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> lock(mutex_);
            writerFailed_ = true;
            notes_.push_back(std::string("copies are written only at the end: no thread for them: ") + e.what());
        }
    }
    if (wake) wake_.notify_one();
}

void RecoveryKeeper::Run() {
    // See docs/deliberate.md, U14.
    // Nothing may leave the thread (std::terminate): a failure is said once
    // and the end writes the copy itself.
    try {
        RunWrites();
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(mutex_);
        writerFailed_ = true;
        notes_.push_back(std::string("copies were written only at the end after a failure: ") + e.what());
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        writerFailed_ = true;
        notes_.push_back("copies were written only at the end after a failure");
    }
}

void RecoveryKeeper::RunWrites() {
    std::unique_lock<std::mutex> lock(mutex_);
    Clock::time_point last{};
    for (;;) {
        idle_ = true;
        wake_.wait(lock, [&] { return stop_ || pending_; });
        idle_ = false;
        if (stop_) return;
        if (wake_.wait_until(lock, last + kWriteGap, [&] { return stop_; })) return;
        Pending pending = *pending_;
        pending_.reset();
        lock.unlock();
        Carry(pending, false);
        lock.lock();
        last = Clock::now();
    }
}

void RecoveryKeeper::Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (heldFd_ >= 0) close(heldFd_);
    heldFd_ = -1;
    name_.clear();
}

void RecoveryKeeper::Carry(const Pending& pending, bool durable) {
    // Loaded over: the copy stays, for anyone to recover, and is let go.
    if (pending.detach) Release();
    if (pending.remove) {
        if (!name_.empty()) {
            const int dirFd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (dirFd >= 0) {
                struct stat held {}, there {};
                // Only the file this run holds: never one put in its place.
                if (heldFd_ >= 0 && fstat(heldFd_, &held) == 0 &&
                    fstatat(dirFd, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && held.st_ino == there.st_ino) {
                    unlinkat(dirFd, name_.c_str(), 0);
                }
                close(dirFd);
            }
            Release();
        }
        return;
    }
    if (pending.kept.time == 0) return;  // Settled: nothing to write
    std::string error;
    if (!Write(pending.kept, durable, error)) {
        Failed(error);
        return;
    }
    Succeeded();
}

bool RecoveryKeeper::Write(const KeptLevel& kept, bool durable, std::string& error) {
    if (folder_.empty()) {
        error = folderError_;
        return false;
    }
    const int dirFd = OpenFolder(folder_, error);
    if (dirFd < 0) return false;
    const bool first = name_.empty();
    // A first write's temporary names no id: the id is taken at the rename.
    std::string name = first ? std::string(kPrefix) + "new" + kSuffix : name_;
    std::string temporary;
    const int fd = WriteTemporary(dirFd, folder_, name, KeptLevelText(kept), durable, temporary, error);
    bool ok = fd >= 0;
    const bool renamed = ok && (first ? RenameToFreeId(dirFd, temporary, name)
                                      : renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) == 0);
    if (ok && !renamed) {
        error = Reason("cannot rename in " + folder_);
        unlinkat(dirFd, temporary.c_str(), 0);
        ok = false;
    }
    if (ok) {
        if (durable) fsync(dirFd);
        std::lock_guard<std::mutex> lock(mutex_);
        if (heldFd_ >= 0) close(heldFd_);
        heldFd_ = fd;
        name_ = name;
    } else if (fd >= 0) {
        close(fd);
    }
    if (ok && (first || durable) && LockFolder(dirFd)) PruneLocked(dirFd, durable ? name : "");
    close(dirFd);  // lets the folder's lock go
    return ok;
}

void RecoveryKeeper::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so the writer cannot miss it between testing stop_ and going to
        // sleep.
        stop_ = true;
    }
    wake_.notify_one();
    // Waits for a write in progress. The joinable test lets Stop be called again once the thread
    // is gone.
    if (writer_.joinable()) writer_.join();
}

void RecoveryKeeper::Ending(const Level& level, const std::string& setName, bool unsaved) {
    Stop();
    std::optional<Pending> pending = std::move(pending_);
    pending_.reset();
    if (!unsaved) {
        if (pending) Carry(*pending, false);
        return;
    }
    if (pending && pending->detach) Release();
    Carry(Pending{KeptLevel{level, setName, workingFolder_, std::time(nullptr)}, false, false}, true);
    const std::string path = Path();
    std::unique_lock<std::mutex> lock(mutex_);
    const std::string failure = lastError_;
    lock.unlock();
    if (failure.empty() && !path.empty()) {
        // The copy's own number: the newest may be another editor's by then.
        const int id = IdOfName(path.substr(path.find_last_of('/') + 1));
        const std::string command = id > 0 ? "tilepad --recover " + std::to_string(id) : "tilepad --recover " + path;
        Note("the level was not saved; \"" + command + "\" brings it back (kept in " + path + ")");
    } else {
        Note("the level was not saved, and no copy of it could be kept: " + failure);
    }
}

}  // namespace tilepad
