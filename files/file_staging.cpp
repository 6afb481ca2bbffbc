#include "files/file_staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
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

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325u;
constexpr std::uint64_t kFnvPrime = 0x100000001b3u;

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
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

// The contents of the entry at path: 0, ENOENT when it is not there, or
// another errno value.
int ContentsOf(const std::string& path, Contents& out, std::uint64_t limit) {
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.Get() < 0) return errno;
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
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Reads a whole small file; false when it cannot be read.
bool ReadWhole(const std::string& path, std::string& out) {
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) return false;
    char block[4096];
    while (true) {
        const ssize_t n = ::read(fd.Get(), block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(block, static_cast<std::size_t>(n));
    }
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

// The entries of a complete journal; false when it is incomplete or not one
// this program writes.
bool ParseJournal(const std::string& text, std::vector<JournalEntry>& entries, const std::string& dir) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\0', start);
        if (end == std::string::npos) return false;
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (fields.size() < 2 || fields.front() != kJournalHeader || fields.back() != kJournalTrailer) return false;
    if ((fields.size() - 2) % 4 != 0) return false;
    for (std::size_t i = 1; i + 1 < fields.size(); i += 4) {
        const std::string& temp = fields[i];
        const std::string& target = fields[i + 1];
        // Only plain entries of this directory, each temporary beside its
        // own target: a journal never names a path or another file.
        if (target.empty() || target.find('/') != std::string::npos || target == "." || target == "..") return false;
        if (temp != StagedTempName(target)) return false;
        JournalEntry entry{StagedPair{dir, temp, target}, {}};
        if (fields[i + 3].size() != kSumDigits || !ParseNumber(fields[i + 2], 10, entry.contents.size) ||
            !ParseNumber(fields[i + 3], 16, entry.contents.sum)) {
            return false;
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

std::string JournalName(const std::string& firstTarget) {
    std::string name(1, '.');
    name.append(firstTarget, 0, firstTarget.find('.'));
    name.append(kJournalSuffix);
    return name;
}

// Carries out a journal found in dir. Its commit reached the renames only if
// every temporary was on disk whole, so then each entry has either its
// temporary, whole, or (renamed) its target holding those bytes. Any other
// state means the renames never began: the targets are left and the
// temporaries go.
void CarryOutJournal(const std::string& dir, const std::vector<JournalEntry>& entries,
                     const std::source_location& site) {
    bool reachedRenames = true;
    std::vector<const StagedPair*> present;
    for (const JournalEntry& entry : entries) {
        Contents found;
        const int e = ContentsOf(JoinHostPath(dir, entry.pair.temp), found, entry.contents.size);
        if (e == 0) {
            present.push_back(&entry.pair);
            if (found != entry.contents) reachedRenames = false;
            continue;
        }
        if (e != ENOENT) RaiseError(HostErrorNumber(e, HostStep::Reading), site);
        if (!reachedRenames) continue;
        Contents target;
        const int t = ContentsOf(JoinHostPath(dir, entry.pair.target), target, entry.contents.size);
        if (t != 0 && t != ENOENT) RaiseError(HostErrorNumber(t, HostStep::Reading), site);
        if (t != 0 || target != entry.contents) reachedRenames = false;
    }
    for (const StagedPair* pair : present) {
        const std::string temp = JoinHostPath(dir, pair->temp);
        const int result = reachedRenames ? ::rename(temp.c_str(), JoinHostPath(dir, pair->target).c_str())
                                          : ::unlink(temp.c_str());
        if (result != 0 && errno != ENOENT) RaiseError(HostErrorNumber(errno, HostStep::Writing), site);
    }
    if (reachedRenames) {
        if (const int e = SyncDirectory(dir); e != 0) RaiseError(HostErrorNumber(e, HostStep::Writing), site);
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

void RollForwardCommits(const std::string& dir, const std::source_location& site) {
    std::vector<std::string> journals;
    {
        std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
        if (!listing) return;  // the open that follows reports what is wrong with dir
        while (const dirent* entry = ::readdir(listing.get())) {
            const std::string_view name = entry->d_name;
            if (name.size() > 1 && name[0] == '.' && EndsWith(name, kJournalSuffix)) journals.emplace_back(name);
        }
    }
    for (const std::string& journal : journals) {
        const std::string journalPath = JoinHostPath(dir, journal);
        std::string text;
        if (!ReadWhole(journalPath, text)) continue;
        // A journal that is not complete was cut short before its flush
        // ended, so before any rename: nothing of it is done.
        std::vector<JournalEntry> entries;
        if (ParseJournal(text, entries, dir)) CarryOutJournal(dir, entries, site);
        ::unlink(journalPath.c_str());
    }
}

void CommitPairs(const std::vector<StagedPair>& pairs, bool& renamedAny, const std::source_location& site) {
    renamedAny = false;
    if (pairs.empty()) return;

    // What each temporary holds, read back from it.
    std::vector<Descriptor> temps;
    std::map<std::string, std::vector<JournalEntry>> byDir;
    for (const StagedPair& pair : pairs) {
        temps.emplace_back(::open(JoinHostPath(pair.dir, pair.temp).c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
        if (temps.back().Get() < 0) RaiseError(HostErrorNumber(errno, HostStep::Writing), site);
        JournalEntry entry{pair, {}};
        if (const int e = ReadContents(temps.back().Get(), entry.contents, UINT64_MAX); e != 0) {
            RaiseError(HostErrorNumber(e, HostStep::Writing), site);
        }
        byDir[pair.dir].push_back(std::move(entry));
    }

    struct Journal {
        std::string path;
        Descriptor fd;
        Descriptor dirFd;
    };
    std::vector<Journal> journals;
    // Before the first rename a failure leaves the targets: no journal may
    // stay to complete the commit later, also not after a power cut.
    auto dropJournals = [&journals] {
        for (const Journal& j : journals) ::unlink(j.path.c_str());
        for (const Journal& j : journals) {
            if (j.dirFd.Get() >= 0) SyncDirectory(j.dirFd.Get());
        }
    };
    for (const auto& [dir, entries] : byDir) {
        Journal& journal = journals.emplace_back(
            Journal{JoinHostPath(dir, JournalName(entries.front().pair.target)), Descriptor(), Descriptor()});
        journal.fd.Reset(::open(journal.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (journal.fd.Get() < 0) {
            const int e = errno;
            journals.pop_back();
            dropJournals();
            RaiseError(HostErrorNumber(e, HostStep::Create), site);
        }
        journal.dirFd.Reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        int e = journal.dirFd.Get() < 0 ? errno : WriteAll(journal.fd.Get(), JournalText(entries));
        // Its bytes go on their way while the temporaries are flushed.
        if (e == 0) ::sync_file_range(journal.fd.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        if (e != 0) {
            dropJournals();
            RaiseError(HostErrorNumber(e, HostStep::Writing), site);
        }
    }

    // Every temporary and journal goes to disk, then the directory entries
    // that name them, before anything is renamed. One after the other: the
    // first flush writes the blocks they share, so the others find little
    // left to write (flushing them at once from threads measured slower).
    int flushError = 0;
    for (const Descriptor& temp : temps) {
        if (flushError == 0) flushError = SyncFile(temp.Get());
    }
    for (const Journal& j : journals) {
        if (flushError == 0) flushError = SyncFile(j.fd.Get());
    }
    for (const Journal& j : journals) {
        if (flushError == 0) flushError = SyncDirectory(j.dirFd.Get());
    }
    if (flushError != 0) {
        dropJournals();
        RaiseError(HostErrorNumber(flushError, HostStep::Writing), site);
    }

    // From the first rename on the journals decide: the set is the new one.
    for (const StagedPair& pair : pairs) {
        if (::rename(JoinHostPath(pair.dir, pair.temp).c_str(), JoinHostPath(pair.dir, pair.target).c_str()) != 0) {
            const int e = errno;
            if (!renamedAny) dropJournals();
            RaiseError(HostErrorNumber(e, HostStep::Writing), site);
        }
        renamedAny = true;
    }
    // The renames are on disk before a journal goes, so a power cut cannot
    // keep the journal's removal but lose one of them.
    for (const Journal& j : journals) {
        if (const int e = SyncDirectory(j.dirFd.Get()); e != 0) RaiseError(HostErrorNumber(e, HostStep::Writing), site);
    }
    for (const Journal& j : journals) ::unlink(j.path.c_str());
}

}  // namespace tilepad
