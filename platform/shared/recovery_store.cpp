/*
 * Keeps copies of an unsaved level as files in the user's state folder. Keep and Settled put the
 * newest state into one pending slot through Hand; the writer thread in Run takes it out and lets
 * Carry write or remove the file. Ending, or else the destructor, stops that thread first and then
 * carries the last state itself. Files are written under a temporary name and renamed, so a write
 * in progress is not listed as a copy. mutex_ guards the slot, the stop and idle flags, changes of
 * name_ and added notes; written_ and lastError_ belong to whichever thread runs Carry.
 */
#include "platform/shared/recovery_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tilepad {

namespace {

using Clock = std::chrono::steady_clock;

// NewName builds names from these two and the name tests below look for them, so changing either
// hides the copies already on disk from listing and pruning.
constexpr const char* kPrefix = "kept-";
constexpr const char* kSuffix = ".level";
// See docs/deliberate.md, U3.
// At most about once a second: a designer's key presses cost no disk work.
constexpr auto kWriteGap = std::chrono::seconds(1);
// Larger files are no copy of ours.
constexpr off_t kLargestCopy = 64 * 1024;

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

// Reads errno, so it has to run before any other call, such as close, can change it.
std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Makes each missing folder of the path with mode 0700, then opens the last
// one; it must be a folder of ours, not a link; a wider mode is narrowed.
int OpenFolder(const std::string& folder, std::string& error) {
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        // Goes on to the next slash or the end: "/home/u/.local" tries "/home", "/home/u" and then
        // the whole path. Starting at 1 skips the leading slash.
        if (at < folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = Reason(("cannot make " + part).c_str());
            return -1;
        }
    }
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = Reason(("cannot open " + folder).c_str());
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

// The regular files of ours named as copies (or as their temporaries).
std::vector<FolderEntry> CopyFiles(int dirFd, bool temporaries = false) {
    std::vector<FolderEntry> found;
    // closedir closes the descriptor it was given, so the listing works on a duplicate and the
    // caller keeps dirFd for further calls.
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
        // A link is looked at itself, not its target, so the test for a regular file below drops
        // it.
        if (fstatat(dirFd, e.name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(e.st.st_mode) || e.st.st_uid != geteuid()) continue;
        found.push_back(e);
    }
    closedir(dir);
    return found;
}

std::optional<std::string> ReadSmallFile(int dirFd, const std::string& name) {
    // O_NONBLOCK keeps the open from hanging should the name have become a pipe since it was
    // listed.
    const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // A read error ends the loop like the end of the file. The text so far is returned, and
        // ParseKeptLevel turns it down if its end line is missing.
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > static_cast<std::size_t>(kLargestCopy)) break;
    }
    close(fd);
    return text;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than offered, so each round goes on from done.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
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

// A missing folder gives an empty list, and files that are too large, unreadable or not a whole
// kept level are passed over without a word.
std::vector<RecoveryCopy> ListRecoveryCopies(const std::string& folder) {
    std::vector<RecoveryCopy> copies;
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return copies;
    for (const FolderEntry& entry : CopyFiles(dirFd)) {
        if (entry.st.st_size > kLargestCopy) continue;
        const auto text = ReadSmallFile(dirFd, entry.name);
        std::string ignored;
        auto kept = text ? ParseKeptLevel(*text, ignored) : std::nullopt;
        if (kept) copies.push_back(RecoveryCopy{folder + "/" + entry.name, std::move(*kept)});
    }
    close(dirFd);
    // Newest first by the time stored inside the copy, not the file's own; the path settles equal
    // times so that the order is fixed.
    std::sort(copies.begin(), copies.end(), [](const RecoveryCopy& a, const RecoveryCopy& b) {
        return a.kept.time != b.kept.time ? a.kept.time > b.kept.time : a.path > b.path;
    });
    return copies;
}

// Replaces name in one step: the text goes to a temporary in the same folder, which is then
// renamed over it. If a step before the rename fails, an older copy under name stays as it was.
// durable also waits for the disk, which Carry asks for only at the end of a session.
bool WriteRecoveryFile(const std::string& folder, const std::string& name, const std::string& text, bool durable,
                       std::string& error) {
    const int dirFd = OpenFolder(folder, error);
    if (dirFd < 0) return false;
    static int counter = 0;
    std::string temporary;
    int fd = -1;
    // O_EXCL refuses a name that exists, perhaps left by an earlier process with the same number.
    // The counter then gives the next try a new name; any other error ends the tries.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = "." + name + "." + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".tmp";
        fd = openat(dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = Reason(("cannot create a file in " + folder).c_str());
        close(dirFd);
        return false;
    }
    bool ok = WriteAll(fd, text);
    if (!ok) error = Reason(("cannot write in " + folder).c_str());
    // The contents must be on disk before the rename, or a power cut could leave the new name on
    // an incomplete file.
    if (ok && durable && fsync(fd) != 0) {
        error = Reason(("cannot store a file in " + folder).c_str());
        ok = false;
    }
    // close runs whatever happened before; the ok test after it only keeps an earlier reason from
    // being overwritten.
    if (close(fd) != 0 && ok) {
        error = Reason(("cannot write in " + folder).c_str());
        ok = false;
    }
    if (ok && renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) != 0) {
        error = Reason(("cannot rename in " + folder).c_str());
        ok = false;
    }
    if (!ok) unlinkat(dirFd, temporary.c_str(), 0);
    // The rename is an entry in the folder, so the folder needs its own fsync to make it last.
    if (ok && durable) fsync(dirFd);
    close(dirFd);
    return ok;
}

void PruneRecoveryCopies(const std::string& folder) {
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return;
    // Judges by name and file time without reading the contents, so a damaged copy also takes up
    // one of the kKeptCopies places.
    std::vector<FolderEntry> files = CopyFiles(dirFd);
    if (files.size() > kKeptCopies) {
        std::sort(files.begin(), files.end(), [](const FolderEntry& a, const FolderEntry& b) {
            if (a.st.st_mtim.tv_sec != b.st.st_mtim.tv_sec) return a.st.st_mtim.tv_sec > b.st.st_mtim.tv_sec;
            if (a.st.st_mtim.tv_nsec != b.st.st_mtim.tv_nsec) return a.st.st_mtim.tv_nsec > b.st.st_mtim.tv_nsec;
            return a.name > b.name;
        });
        for (std::size_t i = kKeptCopies; i < files.size(); ++i) unlinkat(dirFd, files[i].name.c_str(), 0);
    }
    const time_t now = std::time(nullptr);
    for (const FolderEntry& temporary : CopyFiles(dirFd, true)) {
        // A younger temporary may belong to another editor that is still writing: one 45 seconds
        // old stays, one 61 seconds old goes.
        if (now - temporary.st.st_mtim.tv_sec > kStaleTemporarySeconds) unlinkat(dirFd, temporary.name.c_str(), 0);
    }
    close(dirFd);
}

RecoveryKeeper::RecoveryKeeper(std::string folder, std::string program, std::string takeOver)
    : folder_(std::move(folder)), program_(std::move(program)), workingFolder_(WorkingFolder()) {
    // Only the last part of the path is used, in folder_. Setting written_ makes the file count as
    // this keeper's own: the next Keep replaces it, and Settled(false) removes it.
    if (!takeOver.empty()) {
        name_ = takeOver.substr(takeOver.find_last_of('/') + 1);
        written_ = true;
    } else {
        name_ = NewName();
    }
    // Started last, because Run uses the name and flags at once.
    writer_ = std::thread([this] { Run(); });
}

RecoveryKeeper::~RecoveryKeeper() {
    // An end that did not pass through Ending (an exception nobody caught):
    // what was handed over is still written.
    if (writer_.joinable()) {
        Stop();
        if (pending_) Carry(*pending_, true);
    }
    // Notes are gathered during the session and printed only here, when the writer has been joined
    // and no lock is needed.
    for (const std::string& line : notes_) std::fprintf(stderr, "%s: %s\n", program_.c_str(), line.c_str());
    std::fflush(stderr);
}

void RecoveryKeeper::Note(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    notes_.push_back(std::move(line));
}

// Gives names like "kept-20261224-130501-77-0.level": UTC time, process number, sequence. Carry
// raises the sequence first, so two names made within one second still differ. It takes no lock,
// since Carry calls it with mutex_ held.
std::string RecoveryKeeper::NewName() const {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
    return std::string(kPrefix) + stamp + "-" + std::to_string(getpid()) + "-" + std::to_string(sequence_) + kSuffix;
}

// Locks because the writer thread can change name_ while another thread asks.
std::string RecoveryKeeper::Path() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return folder_ + "/" + name_;
}

// The time set here is what marks real content: Carry takes a time of 0 as nothing to write.
void RecoveryKeeper::Keep(const Level& level, const std::string& setName) {
    Hand(Pending{KeptLevel{level, setName, workingFolder_, std::time(nullptr)}, false, false});
}

// After a load the copy on disk is detached and stays under its old name; otherwise it is removed.
void RecoveryKeeper::Settled(bool loaded) { Hand(Pending{KeptLevel{}, !loaded, loaded}); }

// The slot holds one entry, so a newer state replaces one not yet written, and a burst of changes
// costs one write.
void RecoveryKeeper::Hand(Pending next) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A copy that is to stay stays, whatever comes after it.
        if (pending_ && pending_->detach) next.detach = true;
        pending_ = std::move(next);
        // The writer is told only when it waits for work; while it waits
        // out the gap after a write it takes the newest state anyway.
        wake = idle_;
    }
    if (wake) wake_.notify_one();
}

// Holds the lock except while it waits or carries. After a stop it returns without touching
// pending_, which is left to Ending or the destructor.
void RecoveryKeeper::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    Clock::time_point last{};
    for (;;) {
        idle_ = true;
        wake_.wait(lock, [&] { return stop_ || pending_; });
        idle_ = false;
        if (stop_) return;
        // Waits out the rest of the gap before reading the slot, so changes made meanwhile are in
        // the state it takes. Only a stop cuts this wait short.
        if (wake_.wait_until(lock, last + kWriteGap, [&] { return stop_; })) return;
        Pending pending = *pending_;
        pending_.reset();
        // Carry and Note take mutex_ themselves, so holding it here would lock the thread against
        // itself; it also lets Hand go on during disk work.
        lock.unlock();
        Carry(pending, false);
        lock.lock();
        last = Clock::now();
    }
}

void RecoveryKeeper::Carry(const Pending& pending, bool durable) {
    // Comes before the removal: with the new name and written_ false, a removal merged with a
    // detach finds nothing to delete and the old copy stays.
    if (pending.detach) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++sequence_;
        name_ = NewName();
        written_ = false;
    }
    if (pending.remove) {
        if (written_) {
            unlink((folder_ + "/" + name_).c_str());
            written_ = false;
        }
        return;
    }
    if (pending.kept.time == 0) return;  // Settled: nothing to write
    std::string error;
    if (!WriteRecoveryFile(folder_, name_, KeptLevelText(pending.kept), durable, error)) {
        // The writer tries again with each new state, so a lasting failure is noted once rather
        // than every time. A success clears lastError_, and the same failure later is noted anew.
        if (error != lastError_) Note("cannot keep a copy of the unsaved level: " + error);
        lastError_ = error;
        return;
    }
    lastError_.clear();
    // Only the first write under a name adds a file, so only then can there be too many. Pruning
    // after it counts the new copy too.
    if (!written_) PruneRecoveryCopies(folder_);
    written_ = true;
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
    // Moving out of an optional leaves it engaged, hence the reset. No lock is needed, as the
    // writer has been joined.
    std::optional<Pending> pending = std::move(pending_);
    pending_.reset();
    if (!unsaved) {
        // With nothing unsaved, a removal or detach that the writer had not reached is still
        // carried out.
        if (pending) Carry(*pending, false);
        return;
    }
    // A detach still waiting must reach this last write, or it would replace the copy that was
    // meant to stay.
    const bool detach = pending && pending->detach;
    Carry(Pending{KeptLevel{level, setName, workingFolder_, std::time(nullptr)}, false, detach}, true);
    if (written_) {
        Note("the level was not saved; \"tilepad --recover\" brings it back (kept in " + folder_ + "/" + name_ + ")");
    } else {
        Note("the level was not saved, and no copy of it could be kept: " + lastError_);
    }
}

}  // namespace tilepad
