#include "files/file_staging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <string_view>
#include <thread>
#include <utility>

#include "base/errors.h"
#include "files/file_errors.h"
#include "files/file_names.h"

namespace tilepad {

namespace {

// See docs/deliberate.md, C5.
constexpr std::string_view kTempSuffix = ".tilepad-new";
constexpr std::string_view kJournalSuffix = ".tilepad-commit";
// The journal: a header; then for each file its temporary and target
// entries, the temporary's length in decimal and its FNV-1a 64 hash in 16
// hex digits; then a trailer. Every field ends with a NUL, the one byte no
// entry name can hold. It is written before the temporaries reach the disk,
// so the lengths and hashes tell whether they did.
constexpr std::string_view kJournalHeader = "tilepad-commit 2";
constexpr std::string_view kJournalTrailer = "end";
constexpr std::size_t kSumDigits = 16;
// Three files' fields come to a few hundred bytes; anything larger is not
// a journal of ours.
constexpr off_t kMaxJournalBytes = 4096;
// A journal or temporary name taken by something that is not ours (another
// user's file, a link) is left alone; the next name of the set is used.
constexpr int kNameSlots = 4;
// How long an open waits for another program's commit of the same set.
constexpr std::chrono::milliseconds kCommitWait{2000};
constexpr std::chrono::milliseconds kWaitStep{5};
// A saver creates its journal and locks it a moment later; an empty journal
// nobody holds is looked at again a few times before it counts as left over.
constexpr int kEmptyJournalLooks = 3;
constexpr int kSymlinkHops = 8;

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325u;
constexpr std::uint64_t kFnvPrime = 0x100000001b3u;

using Clock = std::chrono::steady_clock;

void (*waitCheck)() = nullptr;

void WaitStep() {
    if (waitCheck != nullptr) waitCheck();
    std::this_thread::sleep_for(kWaitStep);
}

// An open descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Reset(); }
    int Get() const { return fd_; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// A file's bytes as the journal records them.
struct Contents {
    std::uint64_t size = 0;
    std::uint64_t sum = kFnvOffset;
    void Add(const char* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            sum = (sum ^ static_cast<unsigned char>(bytes[i])) * kFnvPrime;
        }
        size += count;
    }
    bool operator==(const Contents&) const = default;
};

// Reads fd from its start; stops once more than limit bytes were seen, as
// then it cannot match anyway. Gives an errno value, 0 when read.
int ReadContents(int fd, Contents& out, std::uint64_t limit) {
    char block[4096];
    off_t offset = 0;
    while (out.size <= limit) {
        const ssize_t n = ::pread(fd, block, sizeof block, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        out.Add(block, static_cast<std::size_t>(n));
        offset += n;
    }
    return 0;
}

bool IsRegularFileOf(const struct stat& st, uid_t owner) { return S_ISREG(st.st_mode) && st.st_uid == owner; }
bool IsOurRegularFile(const struct stat& st) { return IsRegularFileOf(st, ::geteuid()); }

// The contents of a regular file: 0, ENOENT when it is not there, another
// errno value (EPERM for anything that is not a regular file, a link, or a
// file of another user than owner when one is given).
int ContentsOf(const std::string& path, Contents& out, std::uint64_t limit, const uid_t* owner) {
    const Descriptor fd(
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (owner != nullptr ? O_NOFOLLOW : 0)));
    if (fd.Get() < 0) return errno == ELOOP ? EPERM : errno;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return errno;
    if (owner != nullptr ? !IsRegularFileOf(st, *owner) : !S_ISREG(st.st_mode)) return EPERM;
    return ReadContents(fd.Get(), out, limit);
}

// Flushes a directory's entries (the renames and creations in it) to disk.
int SyncDirectory(int fd) {
    if (::fsync(fd) != 0 && errno != EINVAL) return errno;  // some file systems cannot, and need not
    return 0;
}

int SyncDirectory(const std::string& dir) {
    const Descriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() < 0) return errno;
    return SyncDirectory(fd.Get());
}

int WriteAll(int fd, std::string_view bytes) {
    off_t offset = 0;
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return 0;
}

std::string SumText(std::uint64_t sum) {
    std::string text(kSumDigits, '0');
    for (std::size_t i = kSumDigits; i-- > 0; sum >>= 4) text[i] = "0123456789abcdef"[sum & 0xf];
    return text;
}

bool ParseNumber(const std::string& text, int base, std::uint64_t& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value, base);
    return ec == std::errc() && stop == end;
}

// The set an entry belongs to: its name up to the first dot.
std::string BaseOf(const std::string& entry) { return entry.substr(0, entry.find('.')); }

std::string Slotted(std::string name, int slot) {
    if (slot > 0) {
        name += '-';
        name += static_cast<char>('0' + slot);
    }
    return name;
}

std::string JournalName(const std::string& base, int slot) {
    return Slotted("." + base + std::string(kJournalSuffix), slot);
}

std::string TempName(const std::string& target, int slot) { return Slotted(StagedTempName(target), slot); }

struct JournalEntry {
    StagedPair pair;
    Contents contents;
};

std::string JournalText(const std::vector<JournalEntry>& entries) {
    std::string text(kJournalHeader);
    text += '\0';
    for (const JournalEntry& entry : entries) {
        for (const std::string& field : {entry.pair.temp, entry.pair.target, std::to_string(entry.contents.size),
                                         SumText(entry.contents.sum)}) {
            text += field;
            text += '\0';
        }
    }
    text += kJournalTrailer;
    text += '\0';
    return text;
}

enum class JournalKind {
    Complete,    // written whole: its commit may have reached the renames
    Incomplete,  // cut short while it was written (empty included): nothing was renamed
    Foreign,     // not one this program writes for this set: left alone
};

// A plain entry of the set's own directory and of the set itself, with its
// temporary beside it.
bool OwnPair(const std::string& temp, const std::string& target, const std::string& base) {
    if (target.empty() || target.find('/') != std::string::npos || target == "." || target == "..") return false;
    if (BaseOf(target) != base) return false;
    for (int slot = 0; slot < kNameSlots; ++slot) {
        if (temp == TempName(target, slot)) return true;
    }
    return false;
}

JournalKind ParseJournal(const std::string& text, const std::string& dir, const std::string& base,
                         std::vector<JournalEntry>& entries) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    std::string partial;
    while (start < text.size()) {
        const std::size_t end = text.find('\0', start);
        if (end == std::string::npos) {
            partial = text.substr(start);
            break;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (fields.empty()) {
        return std::string_view(kJournalHeader).starts_with(partial) ? JournalKind::Incomplete : JournalKind::Foreign;
    }
    if (fields.front() != kJournalHeader) return JournalKind::Foreign;
    const bool complete = partial.empty() && fields.size() >= 2 && fields.back() == kJournalTrailer &&
                          (fields.size() - 2) % 4 == 0;
    const std::size_t groupsEnd = complete ? fields.size() - 1 : fields.size();
    for (std::size_t i = 1; i < groupsEnd; i += 4) {
        const std::size_t have = groupsEnd - i;
        // A journal cut short may end inside a group: what it holds of the
        // names must still be this set's.
        if (have < 4) {
            if (have >= 2 && !OwnPair(fields[i], fields[i + 1], base)) return JournalKind::Foreign;
            if (complete) return JournalKind::Foreign;
            break;
        }
        JournalEntry entry{StagedPair{dir, fields[i], fields[i + 1]}, {}};
        if (!OwnPair(entry.pair.temp, entry.pair.target, base) || fields[i + 3].size() != kSumDigits ||
            !ParseNumber(fields[i + 2], 10, entry.contents.size) ||
            !ParseNumber(fields[i + 3], 16, entry.contents.sum)) {
            return JournalKind::Foreign;
        }
        entries.push_back(std::move(entry));
    }
    return complete ? JournalKind::Complete : JournalKind::Incomplete;
}

bool DirectoryWritable(const std::string& dir) { return ::faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) == 0; }

// Carries out a complete journal whose saver is gone. Its commit reached the
// renames only if every temporary was on disk whole, so then each entry has
// either its temporary, whole, or (renamed) its target holding those bytes;
// the temporaries left are renamed over their targets. Any other state means
// the renames never began: the targets are left and the temporaries go.
// Where the directory cannot be changed, the finished set is read from its
// temporaries instead (redirects). True when the journal may go.
bool CarryOutJournal(const std::string& dir, const std::vector<JournalEntry>& entries, uid_t owner, bool writable,
                     std::map<std::string, std::string>* redirects) {
    bool reachedRenames = true;
    std::vector<const StagedPair*> present;
    for (const JournalEntry& entry : entries) {
        Contents found;
        const int e = ContentsOf(JoinHostPath(dir, entry.pair.temp), found, entry.contents.size, &owner);
        if (e == 0) {
            present.push_back(&entry.pair);
            if (found != entry.contents) reachedRenames = false;
            continue;
        }
        if (e != ENOENT) {
            reachedRenames = false;  // not ours to judge or move
            continue;
        }
        if (!reachedRenames) continue;
        Contents target;
        if (ContentsOf(JoinHostPath(dir, entry.pair.target), target, entry.contents.size, nullptr) != 0 ||
            target != entry.contents) {
            reachedRenames = false;
        }
    }
    auto readFromTemporaries = [&](std::size_t from) {
        if (redirects == nullptr || !reachedRenames) return;
        for (std::size_t i = from; i < present.size(); ++i) (*redirects)[present[i]->target] = present[i]->temp;
    };
    if (!writable) {
        readFromTemporaries(0);
        return false;
    }
    for (std::size_t i = 0; i < present.size(); ++i) {
        const std::string temp = JoinHostPath(dir, present[i]->temp);
        const int result = reachedRenames ? ::rename(temp.c_str(), JoinHostPath(dir, present[i]->target).c_str())
                                          : ::unlink(temp.c_str());
        if (result != 0 && errno != ENOENT) {
            readFromTemporaries(i);
            return false;
        }
    }
    if (reachedRenames && SyncDirectory(dir) != 0) return false;
    return true;
}

// Removes the set's temporaries left by a save cut short before its renames:
// those its journal names and those of the set's usual files, each only when
// it is a regular file of ours.
void RemoveStaleTemps(const std::string& dir, const std::string& base, const std::vector<JournalEntry>& entries,
                      const std::string& entry) {
    std::vector<std::string> targets = {entry, base + ".DAT", base + ".PNT", base + ".ENE"};
    for (const JournalEntry& e : entries) targets.push_back(e.pair.target);
    for (const std::string& target : targets) {
        for (int slot = 0; slot < kNameSlots; ++slot) {
            const std::string temp = JoinHostPath(dir, TempName(target, slot));
            struct stat st {};
            if (::lstat(temp.c_str(), &st) == 0 && IsOurRegularFile(st)) ::unlink(temp.c_str());
        }
    }
}

enum class Settled {
    Gone,     // no journal at that name (any more)
    Stays,    // ours, its saver gone, but it could not be completed here
    Foreign,  // not ours: left alone
    Live,     // its saver still holds it after the wait
};

// Reads a journal of ours, at most one byte past the largest one.
bool ReadJournal(int fd, std::string& text) {
    char block[kMaxJournalBytes + 1];
    std::size_t filled = 0;
    while (filled < sizeof block) {
        const ssize_t n = ::pread(fd, block + filled, sizeof block - filled, static_cast<off_t>(filled));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > static_cast<std::size_t>(kMaxJournalBytes)) return false;
    text.assign(block, filled);
    return true;
}

Settled SettleJournal(const std::string& dir, const std::string& base, int slot, const std::string& entry,
                      std::map<std::string, std::string>* redirects, Clock::time_point deadline) {
    const std::string path = JoinHostPath(dir, JournalName(base, slot));
    int emptyLooks = kEmptyJournalLooks;
    while (true) {
        // Never through a link, never blocking on a FIFO.
        Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.Get() < 0) return errno == ENOENT ? Settled::Gone : Settled::Foreign;
        struct stat st {};
        if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxJournalBytes) {
            return Settled::Foreign;
        }
        // Another user's journal is never changed; it is read through only
        // when that user owns the directory too (whose files they could
        // replace anyway), never when someone planted it there.
        const bool ours = st.st_uid == ::geteuid();
        struct stat dirSt {};
        if (!ours && (redirects == nullptr || ::stat(dir.c_str(), &dirSt) != 0 || dirSt.st_uid != st.st_uid)) {
            return Settled::Foreign;
        }
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                // A live commit: its saver finishes within moments.
                if (Clock::now() >= deadline) return Settled::Live;
                fd.Reset();
                WaitStep();
                continue;
            }
            // A file system without locks: go on as the only one there.
        }
        // Removed or replaced by its saver while we waited: look again.
        struct stat now {};
        if (::lstat(path.c_str(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) continue;
        std::string text;
        if (!ReadJournal(fd.Get(), text)) return Settled::Foreign;
        std::vector<JournalEntry> entries;
        const JournalKind kind = ParseJournal(text, dir, base, entries);
        if (kind == JournalKind::Foreign) return Settled::Foreign;
        if (text.empty() && emptyLooks-- > 0) {
            fd.Reset();
            for (int i = 0; i < 4; ++i) WaitStep();
            continue;
        }
        const bool writable = ours && DirectoryWritable(dir);
        bool done = writable;
        if (kind == JournalKind::Complete) {
            done = CarryOutJournal(dir, entries, st.st_uid, writable, redirects);
        } else if (writable) {
            // Cut short before its renames: nothing of it is done.
            RemoveStaleTemps(dir, base, entries, entry);
        }
        if (!done) return Settled::Stays;
        // Removed while it is still locked, so nobody takes it for a new one.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Settled::Stays;
        return Settled::Gone;
    }
}

// A journal this process holds for a set it is saving.
struct HeldJournal {
    std::string dir;
    dev_t device;  // dir's, which different paths may name
    ino_t directory;
    std::string base;
    std::string path;
    Descriptor fd;
    Descriptor dirFd;
    bool written = false;
    bool keep = false;  // a commit reached its renames: the next open completes it
};

// A list: references to its journals stay valid as others are added.
std::list<HeldJournal> heldJournals;

HeldJournal* HeldFor(const std::string& dir, const std::string& base) {
    if (heldJournals.empty()) return nullptr;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return nullptr;
    for (HeldJournal& j : heldJournals) {
        if (j.device == st.st_dev && j.directory == st.st_ino && j.base == base) return &j;
    }
    return nullptr;
}

// Why a journal of ours cannot be created or settled in dir.
int RefusalOf(const std::string& dir) {
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) != 0) {
        return HostErrorNumber(errno, HostStep::Create);
    }
    return err::PathFileAccessError;
}

HeldJournal& HoldJournal(const std::string& dir, const std::string& base, const std::source_location& site) {
    if (HeldJournal* held = HeldFor(dir, base)) return *held;
    const Clock::time_point deadline = Clock::now() + kCommitWait;
    // Every journal of the set is settled first, so none left over by a
    // killed save can later be taken up over this one.
    int free = -1;
    for (int slot = 0; slot < kNameSlots; ++slot) {
        const Settled settled = SettleJournal(dir, base, slot, base, nullptr, deadline);
        // Another saver of this set that does not finish: its lock.
        if (settled == Settled::Live) RaiseError(err::PermissionDenied, site);
        if (settled == Settled::Stays) RaiseError(RefusalOf(dir), site);
        if (settled == Settled::Gone && free < 0) free = slot;
    }
    if (free < 0) RaiseError(err::PathFileAccessError, site);  // every name taken by what is not ours
    const std::string path = JoinHostPath(dir, JournalName(base, free));
    while (true) {
        Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644));
        if (fd.Get() < 0) {
            if (errno != EEXIST) RaiseError(HostErrorNumber(errno, HostStep::Create), site);
            // Another saver was quicker: wait for it.
            const Settled settled = SettleJournal(dir, base, free, base, nullptr, deadline);
            if (settled == Settled::Live) RaiseError(err::PermissionDenied, site);
            if (settled != Settled::Gone) RaiseError(RefusalOf(dir), site);
            continue;
        }
        bool locked = false;
        while (!locked) {
            if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
                locked = true;
            } else if (Clock::now() >= deadline) {
                RaiseError(err::PermissionDenied, site);
            } else {
                WaitStep();  // someone looking at it, a moment only
            }
        }
        struct stat mine {};
        struct stat there {};
        if (::fstat(fd.Get(), &mine) != 0 || ::lstat(path.c_str(), &there) != 0 || mine.st_ino != there.st_ino ||
            mine.st_dev != there.st_dev) {
            continue;  // taken for a left-over one and removed: make another
        }
        Descriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat dirSt {};
        if (dirFd.Get() < 0 || ::fstat(dirFd.Get(), &dirSt) != 0) {
            const int e = errno;
            ::unlink(path.c_str());
            RaiseError(HostErrorNumber(e, HostStep::Writing), site);
        }
        heldJournals.push_back(
            HeldJournal{dir, dirSt.st_dev, dirSt.st_ino, base, path, std::move(fd), std::move(dirFd)});
        return heldJournals.back();
    }
}

// Flushes a file to disk; an errno value, 0 when done.
int SyncFile(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

}  // namespace

std::string StagedTempName(const std::string& targetEntry) {
    std::string name(1, '.');
    name.append(targetEntry);
    name.append(kTempSuffix);
    return name;
}

void SetFileWaitCheck(void (*check)()) { waitCheck = check; }

HostEntry FollowLinks(const std::string& dir, const std::string& entry, const std::source_location& site) {
    HostEntry at{dir, entry};
    for (int hop = 0; hop <= kSymlinkHops; ++hop) {
        const std::string path = JoinHostPath(at.dir, at.entry);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return at;
        target.resize(static_cast<std::size_t>(n));
        if (target.front() != '/') target = JoinHostPath(at.dir, target);
        const std::size_t slash = target.rfind('/');
        HostEntry next = slash == std::string::npos
                             ? HostEntry{".", target}
                             : HostEntry{slash == 0 ? "/" : target.substr(0, slash), target.substr(slash + 1)};
        // A link to a directory path ("x/", "x/.."): the open reports it.
        if (next.entry.empty() || next.entry == "." || next.entry == "..") return at;
        at = std::move(next);
    }
    RaiseError(err::PathNotFound, site);
}

std::string SettleSetBeforeOpening(const std::string& dir, const std::string& entry) {
    const std::string base = BaseOf(entry);
    if (base.empty() || HeldFor(dir, base) != nullptr) return entry;  // our own save of it
    std::map<std::string, std::string> redirects;
    const Clock::time_point deadline = Clock::now() + kCommitWait;
    // A commit still live after the wait: the files are read as they stand.
    // A save takes the first name of the set's journals that is free, so
    // the next names matter only while the first is taken.
    for (int slot = 0; slot < kNameSlots; ++slot) {
        if (SettleJournal(dir, base, slot, entry, &redirects, deadline) == Settled::Gone && slot == 0) break;
    }
    const auto redirect = redirects.find(entry);
    return redirect == redirects.end() ? entry : redirect->second;
}

int CreateStagedTemp(const std::string& dir, const std::string& entry, mode_t mode, std::string& tempEntry,
                     const std::source_location& site) {
    HoldJournal(dir, BaseOf(entry), site);
    for (int slot = 0; slot < kNameSlots; ++slot) {
        tempEntry = TempName(entry, slot);
        const std::string path = JoinHostPath(dir, tempEntry);
        // With the set's journal held, a temporary of ours there is stale.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            if (!IsOurRegularFile(st)) continue;
            ::unlink(path.c_str());
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) RaiseError(HostErrorNumber(errno, HostStep::Create), site);
    }
    RaiseError(err::PathFileAccessError, site);
}

void CommitPairs(const std::vector<StagedPair>& pairs, bool& renamedAny, const std::source_location& site) {
    renamedAny = false;
    if (pairs.empty()) return;

    // What each temporary holds, read back from it.
    std::vector<Descriptor> temps;
    std::map<HeldJournal*, std::vector<JournalEntry>> bySet;
    for (const StagedPair& pair : pairs) {
        temps.emplace_back(
            ::open(JoinHostPath(pair.dir, pair.temp).c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        if (temps.back().Get() < 0) RaiseError(HostErrorNumber(errno, HostStep::Writing), site);
        JournalEntry entry{pair, {}};
        if (const int e = ReadContents(temps.back().Get(), entry.contents, UINT64_MAX); e != 0) {
            RaiseError(HostErrorNumber(e, HostStep::Writing), site);
        }
        bySet[&HoldJournal(pair.dir, BaseOf(pair.target), site)].push_back(std::move(entry));
    }

    for (auto& [journal, entries] : bySet) {
        journal->written = true;
        const int e = WriteAll(journal->fd.Get(), JournalText(entries));
        // Its bytes go on their way while the temporaries are flushed.
        if (e == 0) ::sync_file_range(journal->fd.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        if (e != 0) RaiseError(HostErrorNumber(e, HostStep::Writing), site);
    }

    // Every temporary and journal goes to disk, then the directory entries
    // that name them, before anything is renamed. One after the other: the
    // first flush writes the blocks they share, so the others find little
    // left to write (flushing them at once from threads measured slower).
    int flushError = 0;
    for (const Descriptor& temp : temps) {
        if (flushError == 0) flushError = SyncFile(temp.Get());
    }
    for (const auto& [journal, entries] : bySet) {
        if (flushError == 0) flushError = SyncFile(journal->fd.Get());
    }
    for (const auto& [journal, entries] : bySet) {
        if (flushError == 0) flushError = SyncDirectory(journal->dirFd.Get());
    }
    if (flushError != 0) RaiseError(HostErrorNumber(flushError, HostStep::Writing), site);

    // From the first rename on the journals decide: the set is the new one.
    auto keepJournals = [] {
        for (HeldJournal& j : heldJournals) j.keep = j.written;
    };
    for (const StagedPair& pair : pairs) {
        if (::rename(JoinHostPath(pair.dir, pair.temp).c_str(), JoinHostPath(pair.dir, pair.target).c_str()) != 0) {
            const int e = errno;
            if (renamedAny) keepJournals();
            RaiseError(HostErrorNumber(e, HostStep::Writing), site);
        }
        renamedAny = true;
    }
    // The renames are on disk before a journal goes, so a power cut cannot
    // keep the journal's removal but lose one of them.
    for (const auto& [journal, entries] : bySet) {
        if (const int e = SyncDirectory(journal->dirFd.Get()); e != 0) {
            keepJournals();
            RaiseError(HostErrorNumber(e, HostStep::Writing), site);
        }
        journal->written = false;  // done: its removal needs no flush
    }
    ReleaseSetJournals();
}

void ReleaseSetJournals() {
    // Removed while still locked, then let go.
    for (HeldJournal& j : heldJournals) {
        if (!j.keep) ::unlink(j.path.c_str());
    }
    // A journal written for a commit that failed before its renames must
    // not come back after a power cut and complete it.
    for (HeldJournal& j : heldJournals) {
        if (!j.keep && j.written) SyncDirectory(j.dirFd.Get());
    }
    heldJournals.clear();
}

}  // namespace tilepad
