#include "files/file_staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>

#include "base/errors.h"
#include "files/file_errors.h"
#include "files/file_names.h"

namespace tilepad {

namespace {

// See docs/deliberate.md, C5, S3.
constexpr std::string_view kTempSuffix = ".tilepad-new";
constexpr std::string_view kJournalSuffix = ".tilepad-commit";
// The journal: a header, then records, every field ending with a NUL, the one
// byte no entry name can hold:
//   new  TEMP TARGET                  a temporary about to be created
//   file TEMP TARGET LENGTH SUM OLD   at the commit: what TEMP holds, and
//                                     what TARGET was before it
//   end                               the commit may have reached its renames
// OLD is "none" or DEVICE:FILE:SIZE:CHANGED, the target's identity. The
// commit's records are written before the temporaries reach the disk, so the
// lengths and FNV-1a 64 sums tell whether they did.
constexpr std::string_view kJournalHeader = "tilepad-commit 3";
// Older editors' journals: the header, then TEMP TARGET LENGTH SUM for each
// file, then "end"; no identities, and temporaries at fixed names.
constexpr std::string_view kOldJournalHeader = "tilepad-commit 2";
constexpr std::string_view kNewTag = "new";
constexpr std::string_view kFileTag = "file";
constexpr std::string_view kJournalTrailer = "end";
constexpr std::string_view kNoFile = "none";
constexpr std::size_t kSumDigits = 16;
// Three files' records come to a few hundred bytes; anything larger is not
// a journal of ours.
constexpr off_t kMaxJournalBytes = 4096;
// The unpredictable part of a temporary's or a fallback journal's name:
// 60 random bits in 12 characters.
constexpr std::size_t kRandomChars = 12;
constexpr std::string_view kRandomAlphabet = "0123456789abcdefghijklmnopqrstuv";
constexpr int kCreateTries = 8;
// Older editors' next names when the first was taken: -1 to -3.
constexpr int kOldNameSlots = 4;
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

// Which file stands at a name: a target's identity before a commit. Its
// change time moves with every write, truncation, rename onto it and change
// of its mode, so another program's work shows.
struct Identity {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t changed = 0;  // nanoseconds
    bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const struct stat& st) {
    return Identity{true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                    static_cast<std::uint64_t>(st.st_size),
                    static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

std::string IdentityText(const Identity& id) {
    if (!id.exists) return std::string(kNoFile);
    return std::to_string(id.device) + ':' + std::to_string(id.file) + ':' + std::to_string(id.size) + ':' +
           std::to_string(id.changed);
}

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

int WriteAll(int fd, std::string_view bytes, off_t offset) {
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

template <class Number>
bool ParseNumber(std::string_view text, int base, Number& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value, base);
    return ec == std::errc() && stop == end;
}

bool ParseIdentity(std::string_view text, Identity& id) {
    if (text == kNoFile) {
        id = Identity{};
        return true;
    }
    std::string_view parts[4];
    for (int i = 0; i < 4; ++i) {
        const std::size_t colon = i < 3 ? text.find(':') : text.size();
        if (colon == std::string_view::npos) return false;
        parts[i] = text.substr(0, colon);
        text.remove_prefix(i < 3 ? colon + 1 : colon);
    }
    id.exists = true;
    return ParseNumber(parts[0], 10, id.device) && ParseNumber(parts[1], 10, id.file) &&
           ParseNumber(parts[2], 10, id.size) && ParseNumber(parts[3], 10, id.changed);
}

// The unpredictable part of a name; an errno value when the system has no
// random bytes to give.
int RandomPart(std::string& part) {
    unsigned char bytes[8];
    // getentropy: the web version's C library has it too.
    if (::getentropy(bytes, sizeof bytes) != 0) return errno;
    std::uint64_t bits = 0;
    for (const unsigned char b : bytes) bits = bits << 8 | b;
    part.assign(kRandomChars, '0');
    for (char& c : part) {
        c = kRandomAlphabet[bits & 31];
        bits >>= 5;
    }
    return 0;
}

bool IsRandomPart(std::string_view text) {
    return text.size() == kRandomChars && text.find_first_not_of(kRandomAlphabet) == std::string_view::npos;
}

// The set an entry belongs to: its name up to the first dot.
std::string BaseOf(const std::string& entry) { return entry.substr(0, entry.find('.')); }

std::string FirstJournalName(const std::string& base) { return "." + base + std::string(kJournalSuffix); }

// The journal name of the set for one user, taken when something not ours
// holds the first one.
std::string UserJournalName(const std::string& base, uid_t user) {
    return FirstJournalName(base) + "-u" + std::to_string(user);
}

// A journal name of the set besides the first one: a user's -uNUMBER, an
// older editor's -1 to -3, or -RANDOM.
bool IsOtherJournalName(const std::string& name, const std::string& base) {
    const std::string first = FirstJournalName(base) + "-";
    if (!name.starts_with(first)) return false;
    const std::string_view rest = std::string_view(name).substr(first.size());
    if (rest.size() > 1 && rest[0] == 'u') return rest.find_first_not_of("0123456789", 1) == std::string_view::npos;
    return IsRandomPart(rest) || (rest.size() == 1 && rest[0] >= '1' && rest[0] < '0' + kOldNameSlots);
}

std::string OldTempName(const std::string& target, int slot) {
    std::string name = StagedTempName(target);
    if (slot > 0) {
        name += '-';
        name += static_cast<char>('0' + slot);
    }
    return name;
}

// A plain entry of the set's own directory and of the set itself, with a
// temporary of it beside it (of the form the journal's version uses).
bool OwnPair(const std::string& temp, const std::string& target, const std::string& base, bool old) {
    if (target.empty() || target.find('/') != std::string::npos || target == "." || target == "..") return false;
    if (BaseOf(target) != base) return false;
    if (old) {
        for (int slot = 0; slot < kOldNameSlots; ++slot) {
            if (temp == OldTempName(target, slot)) return true;
        }
        return false;
    }
    const std::string prefix = "." + target + ".";
    return temp.size() == prefix.size() + kRandomChars + kTempSuffix.size() && temp.starts_with(prefix) &&
           temp.ends_with(kTempSuffix) && IsRandomPart(std::string_view(temp).substr(prefix.size(), kRandomChars));
}

struct JournalFile {
    StagedPair pair;
    Contents contents;
    Identity old;
};

struct Journal {
    bool identities = true;           // false: an older editor's, without them
    std::vector<JournalFile> files;   // the commit's
    std::vector<StagedPair> created;  // temporaries made before it
};

enum class JournalKind {
    Complete,    // written whole: its commit may have reached the renames
    Incomplete,  // cut short while it was written (empty included): nothing was renamed
    Foreign,     // not one this program writes for this set: left alone
};

std::vector<std::string> SplitFields(const std::string& text, std::string& partial) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\0', start);
        if (end == std::string::npos) {
            partial = text.substr(start);
            break;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

bool ParseFile(const std::vector<std::string>& f, std::size_t i, const std::string& dir, const std::string& base,
               bool old, JournalFile& file) {
    file.pair = StagedPair{dir, f[i], f[i + 1]};
    return OwnPair(f[i], f[i + 1], base, old) && f[i + 3].size() == kSumDigits &&
           ParseNumber(std::string_view(f[i + 2]), 10, file.contents.size) &&
           ParseNumber(std::string_view(f[i + 3]), 16, file.contents.sum) && (old || ParseIdentity(f[i + 4], file.old));
}

JournalKind ParseOldJournal(const std::vector<std::string>& fields, bool cut, const std::string& dir,
                            const std::string& base, Journal& journal) {
    journal.identities = false;
    const bool complete =
        !cut && fields.size() >= 2 && fields.back() == kJournalTrailer && (fields.size() - 2) % 4 == 0;
    const std::size_t groupsEnd = complete ? fields.size() - 1 : fields.size();
    for (std::size_t i = 1; i < groupsEnd; i += 4) {
        const std::size_t have = groupsEnd - i;
        // A journal cut short may end inside a group: what it holds of the
        // names must still be this set's.
        if (have < 4) {
            if (have >= 2 && !OwnPair(fields[i], fields[i + 1], base, true)) return JournalKind::Foreign;
            if (complete) return JournalKind::Foreign;
            break;
        }
        JournalFile file;
        if (!ParseFile(fields, i, dir, base, true, file)) return JournalKind::Foreign;
        journal.files.push_back(std::move(file));
    }
    return complete ? JournalKind::Complete : JournalKind::Incomplete;
}

JournalKind ParseJournal(const std::string& text, const std::string& dir, const std::string& base,
                         Journal& journal) {
    std::string partial;
    const std::vector<std::string> fields = SplitFields(text, partial);
    if (fields.empty()) {
        return std::string_view(kJournalHeader).starts_with(partial) ? JournalKind::Incomplete : JournalKind::Foreign;
    }
    if (fields.front() == kOldJournalHeader) return ParseOldJournal(fields, !partial.empty(), dir, base, journal);
    if (fields.front() != kJournalHeader) return JournalKind::Foreign;
    std::size_t i = 1;
    while (i < fields.size()) {
        const std::string& tag = fields[i];
        const std::size_t have = fields.size() - i - 1;
        if (tag == kJournalTrailer) {
            return i + 1 == fields.size() && partial.empty() ? JournalKind::Complete : JournalKind::Foreign;
        }
        const std::size_t need = tag == kNewTag ? 2 : tag == kFileTag ? 5 : 0;
        if (need == 0) return JournalKind::Foreign;
        if (have < need) {
            // Cut short inside a record: what it holds of the names must
            // still be this set's.
            if (have >= 2 && !OwnPair(fields[i + 1], fields[i + 2], base, false)) return JournalKind::Foreign;
            return JournalKind::Incomplete;
        }
        if (tag == kNewTag) {
            if (!OwnPair(fields[i + 1], fields[i + 2], base, false)) return JournalKind::Foreign;
            journal.created.push_back(StagedPair{dir, fields[i + 1], fields[i + 2]});
        } else {
            JournalFile file;
            if (!ParseFile(fields, i + 1, dir, base, false, file)) return JournalKind::Foreign;
            journal.files.push_back(std::move(file));
        }
        i += need + 1;
    }
    return JournalKind::Incomplete;
}

bool DirectoryWritable(const std::string& dir) { return ::faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) == 0; }

// A failure met while deciding about or carrying out a commit: errno value
// and the kind of step, 0 when none.
struct Failure {
    int error = 0;
    HostStep step = HostStep::Reading;
    explicit operator bool() const { return error != 0; }
};

// What stands at one file of a commit.
enum class TargetState {
    Old,    // still the file the commit replaces (or still no file)
    New,    // the commit's own new file, renamed already
    Other,  // newer work written over the cut-short commit
};

struct FileLook {
    bool tempPresent = false;  // a regular file of the journal's owner
    bool tempWhole = false;    // and holding the journal's bytes
    TargetState target = TargetState::Old;
};

// Looks at each file of a complete journal. An older editor's journal has no
// identities: a target that does not hold the new bytes counts as the old.
Failure LookAtFiles(const std::string& dir, const Journal& journal, uid_t owner, std::vector<FileLook>& looks) {
    for (const JournalFile& file : journal.files) {
        FileLook look;
        Contents found;
        const int e = ContentsOf(JoinHostPath(dir, file.pair.temp), found, file.contents.size, &owner);
        if (e == 0) {
            look.tempPresent = true;
            look.tempWhole = found == file.contents;
        } else if (e != ENOENT && e != EPERM) {  // EPERM: not ours, never whole
            return Failure{e, HostStep::Reading};
        }
        const std::string target = JoinHostPath(dir, file.pair.target);
        bool maybeNew = true;
        if (journal.identities) {
            struct stat st {};
            if (::lstat(target.c_str(), &st) != 0) {
                if (errno != ENOENT) return Failure{errno, HostStep::Reading};
                look.target = file.old.exists ? TargetState::Other : TargetState::Old;
                maybeNew = false;
            } else if (!S_ISREG(st.st_mode)) {
                look.target = TargetState::Other;
                maybeNew = false;
            } else if (file.old.exists && IdentityOf(st) == file.old) {
                look.target = TargetState::Old;
                maybeNew = false;
            } else {
                look.target = TargetState::Other;
            }
        } else {
            // Only a missing temporary makes the target worth reading.
            maybeNew = !look.tempPresent;
        }
        if (maybeNew) {
            Contents at;
            const int t = ContentsOf(target, at, file.contents.size, nullptr);
            if (t != 0 && t != ENOENT && t != EPERM) return Failure{t, HostStep::Reading};
            if (t == 0 && at == file.contents) look.target = TargetState::New;
        }
        looks.push_back(look);
    }
    return {};
}

// Removes the temporaries a journal names that are regular files of owner.
Failure RemoveTemps(const std::string& dir, const Journal& journal, uid_t owner) {
    std::vector<std::string> temps;
    for (const StagedPair& pair : journal.created) temps.push_back(pair.temp);
    for (const JournalFile& file : journal.files) temps.push_back(file.pair.temp);
    for (const std::string& temp : temps) {
        const std::string path = JoinHostPath(dir, temp);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) continue;
            return Failure{errno, HostStep::Reading};
        }
        if (IsRegularFileOf(st, owner) && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return Failure{errno, HostStep::Writing};
        }
    }
    return {};
}

// Removes the set's temporaries at an older editor's fixed names, left by a
// save cut short before its renames, each only when it is a regular file of
// ours.
void RemoveOldTemps(const std::string& dir, const std::string& base, const std::string& entry) {
    for (const std::string& target : {entry, base + ".DAT", base + ".PNT", base + ".ENE"}) {
        for (int slot = 0; slot < kOldNameSlots; ++slot) {
            const std::string temp = JoinHostPath(dir, OldTempName(target, slot));
            struct stat st {};
            if (::lstat(temp.c_str(), &st) == 0 && IsOurRegularFile(st)) ::unlink(temp.c_str());
        }
    }
}

enum class Settled {
    Gone,     // no journal at that name (any more)
    Stays,    // its saver gone, but it could not be settled here
    Foreign,  // not ours: left alone
    Live,     // its saver still holds it after the wait
    Failed,   // an error while deciding or carrying it out: it stays
};

struct Settlement {
    Settled settled;
    Failure failure;
    bool ours = false;  // the journal is ours
};

// Reads a journal of ours, at most one byte past the largest one.
int ReadJournal(int fd, std::string& text) {
    char block[kMaxJournalBytes + 1];
    std::size_t filled = 0;
    while (filled < sizeof block) {
        const ssize_t n = ::pread(fd, block + filled, sizeof block - filled, static_cast<off_t>(filled));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > static_cast<std::size_t>(kMaxJournalBytes)) return EFBIG;
    text.assign(block, filled);
    return 0;
}

// What a journal's owner and the folder allow us to do with it.
// See docs/deliberate.md, S1, S2.
struct Rights {
    bool change = false;    // rename and remove: the journal is ours, or the folder is
    bool mayDiscard = true;  // remove temporaries of newer work's commit: only our own
    std::map<std::string, std::string>* redirects = nullptr;
};

// Settles a complete journal whose saver is gone. It is carried out only
// where every target is still the file it replaced or already its new file,
// and every target still to replace has its whole temporary (the renames
// began only once all were on disk); where a target is something else, newer
// work was written over the cut-short commit and its temporaries go; else
// its commit never reached the renames and its temporaries go. Without the
// right to change anything, the finished set is only read through.
Settlement SettleComplete(const std::string& dir, const Journal& journal, uid_t owner, const Rights& rights) {
    std::vector<FileLook> looks;
    if (const Failure f = LookAtFiles(dir, journal, owner, looks)) return {Settled::Failed, f};
    bool newerWork = false;
    bool carryOut = true;
    for (const FileLook& look : looks) {
        if (look.target == TargetState::Other) newerWork = true;
        if (look.target == TargetState::Old && !look.tempWhole) carryOut = false;
    }
    if (newerWork) carryOut = false;
    if (!rights.change) {
        if (carryOut && rights.redirects != nullptr) {
            for (std::size_t i = 0; i < looks.size(); ++i) {
                if (looks[i].target == TargetState::Old) {
                    (*rights.redirects)[journal.files[i].pair.target] = journal.files[i].pair.temp;
                }
            }
        }
        return {carryOut || !newerWork ? Settled::Stays : Settled::Foreign, {}};
    }
    if (!carryOut) {
        if (newerWork && !rights.mayDiscard) return {Settled::Foreign, {}};
        if (const Failure f = RemoveTemps(dir, journal, owner)) return {Settled::Failed, f};
        return {Settled::Gone, {}};
    }
    for (std::size_t i = 0; i < looks.size(); ++i) {
        if (looks[i].target != TargetState::Old) continue;
        const StagedPair& pair = journal.files[i].pair;
        if (::rename(JoinHostPath(dir, pair.temp).c_str(), JoinHostPath(dir, pair.target).c_str()) != 0) {
            return {Settled::Failed, {errno, HostStep::Writing}};
        }
    }
    if (const int e = SyncDirectory(dir); e != 0) return {Settled::Failed, {e, HostStep::Writing}};
    // What is left is not part of the set: temporaries of files staged again.
    if (const Failure f = RemoveTemps(dir, journal, owner)) return {Settled::Failed, f};
    return {Settled::Gone, {}};
}

Settlement SettleJournal(const std::string& path, const std::string& dir, const std::string& base,
                         const std::string& entry, std::map<std::string, std::string>* redirects,
                         Clock::time_point deadline) {
    int emptyLooks = kEmptyJournalLooks;
    while (true) {
        // Never through a link, never blocking on a FIFO.
        Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.Get() < 0) {
            if (errno == ENOENT) return {Settled::Gone, {}};
            // A link, or a file we may not read: not ours.
            if (errno == ELOOP || errno == EACCES || errno == EPERM || errno == ENXIO) return {Settled::Foreign, {}};
            return {Settled::Failed, {errno, HostStep::OpenForReading}};
        }
        struct stat st {};
        if (::fstat(fd.Get(), &st) != 0) return {Settled::Failed, {errno, HostStep::Reading}};
        if (!S_ISREG(st.st_mode) || st.st_size > kMaxJournalBytes) return {Settled::Foreign, {}};
        // Another user's journal is settled only by the folder's owner, and
        // only where no newer work would be lost; it is read through (for
        // an open) when that user owns the folder, whose files they could
        // replace anyway, never when someone planted it there.
        const bool ours = st.st_uid == ::geteuid();
        const auto mark = [ours](Settlement s) {
            s.ours = ours;
            return s;
        };
        bool folderOurs = false;
        if (!ours) {
            struct stat dirSt {};
            if (::stat(dir.c_str(), &dirSt) != 0) return {Settled::Failed, {errno, HostStep::Directory}};
            folderOurs = dirSt.st_uid == ::geteuid();
            if (!folderOurs && (redirects == nullptr || dirSt.st_uid != st.st_uid)) return {Settled::Foreign, {}};
        }
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                // A live commit: its saver finishes within moments.
                if (Clock::now() >= deadline) return mark({Settled::Live, {}});
                fd.Reset();
                WaitStep();
                continue;
            }
            // A file system without locks: go on as the only one there.
        }
        // Removed or replaced by its saver while we waited: look again.
        struct stat now {};
        if (::lstat(path.c_str(), &now) != 0) {
            if (errno == ENOENT) continue;
            return {Settled::Failed, {errno, HostStep::Reading}};
        }
        if (now.st_ino != st.st_ino || now.st_dev != st.st_dev) continue;
        std::string text;
        if (const int e = ReadJournal(fd.Get(), text); e != 0) {
            if (e == EFBIG) return {Settled::Foreign, {}};
            return {Settled::Failed, {e, HostStep::Reading}};
        }
        Journal journal;
        const JournalKind kind = ParseJournal(text, dir, base, journal);
        if (kind == JournalKind::Foreign) return {Settled::Foreign, {}};
        if (text.empty() && emptyLooks-- > 0) {
            fd.Reset();
            for (int i = 0; i < 4; ++i) WaitStep();
            continue;
        }
        // The folder's owner settles another user's commit only where it
        // can tell that no newer work is lost: never one cut short before
        // its renames, nor an older editor's, which records no identities.
        if (!ours && folderOurs && (kind != JournalKind::Complete || !journal.identities)) {
            return {Settled::Foreign, {}};
        }
        const bool writable = (ours || folderOurs) && DirectoryWritable(dir);
        Rights rights{writable, ours, writable ? nullptr : redirects};
        Settlement result{Settled::Gone, {}};
        if (kind == JournalKind::Complete) {
            result = mark(SettleComplete(dir, journal, st.st_uid, rights));
        } else if (!writable) {
            result = mark({Settled::Stays, {}});
        } else {
            // Cut short before its renames: nothing of it is done.
            if (const Failure f = RemoveTemps(dir, journal, st.st_uid)) {
                result = mark({Settled::Failed, f});
            } else {
                RemoveOldTemps(dir, base, entry);
            }
        }
        if (result.settled != Settled::Gone) return result;
        // Removed while it is still locked, so nobody takes it for a new one.
        // The set is settled either way; a journal left is settled again.
        ::unlink(path.c_str());
        return result;
    }
}

// Settles the set's journals at names besides the first one, found by
// listing the folder: looked for only while the first name is taken by
// something not ours. A first failure or a live one is given.
Settlement SettleOtherJournals(const std::string& dir, const std::string& base, const std::string& entry,
                               std::map<std::string, std::string>* redirects, Clock::time_point deadline) {
    std::vector<std::string> names;
    {
        std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
        if (!listing) {
            if (errno == EACCES) return {Settled::Gone, {}};  // cannot be listed: nothing of ours to find
            return {Settled::Failed, {errno, HostStep::Directory}};
        }
        while (const dirent* found = ::readdir(listing.get())) {
            if (IsOtherJournalName(found->d_name, base)) names.emplace_back(found->d_name);
        }
    }
    Settlement worst{Settled::Gone, {}};
    for (const std::string& name : names) {
        const Settlement s = SettleJournal(JoinHostPath(dir, name), dir, base, entry, redirects, deadline);
        if (s.settled == Settled::Failed) return s;
        if (s.settled == Settled::Live || (s.settled == Settled::Stays && worst.settled != Settled::Live)) worst = s;
    }
    return worst;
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
    std::string text;      // what has been written to it
    bool written = false;  // its commit's records are in it
    bool keep = false;     // a commit reached its renames: the next open completes it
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

[[noreturn]] void RaiseFailure(const Failure& failure, const std::source_location& site) {
    RaiseError(HostErrorNumber(failure.error, failure.step), site);
}

// Raises for what a settlement before our own save means.
void RefuseUnlessSettled(const Settlement& s, const std::string& dir, const std::source_location& site) {
    // Another saver of this set that does not finish: its lock.
    if (s.settled == Settled::Live) RaiseError(err::PermissionDenied, site);
    if (s.settled == Settled::Failed) RaiseFailure(s.failure, site);
    if (s.settled == Settled::Stays) RaiseError(RefusalOf(dir), site);
}

HeldJournal& HoldJournal(const std::string& dir, const std::string& base, const std::source_location& site) {
    if (HeldJournal* held = HeldFor(dir, base)) return *held;
    const Clock::time_point deadline = Clock::now() + kCommitWait;
    // The names to take, in this order: the set's first name, the user's
    // own, and (where something not ours holds both) one nobody can take in
    // advance. See docs/deliberate.md, S3, S8 (what it leaves open).
    const std::array<std::string, 2> fixed = {JoinHostPath(dir, FirstJournalName(base)),
                                              JoinHostPath(dir, UserJournalName(base, ::geteuid()))};
    // Every journal of the set is settled first, so none left over by a
    // killed save can later be taken up over this one.
    std::size_t choice = fixed.size();
    for (std::size_t i = 0; i < fixed.size(); ++i) {
        const Settlement settled = SettleJournal(fixed[i], dir, base, base, nullptr, deadline);
        RefuseUnlessSettled(settled, dir, site);
        if (settled.settled != Settled::Foreign && choice == fixed.size()) choice = i;
    }
    bool listed = false;
    for (int tries = 0;; ++tries) {
        if (choice == fixed.size() && !listed) {
            RefuseUnlessSettled(SettleOtherJournals(dir, base, base, nullptr, deadline), dir, site);
            listed = true;
        }
        std::string path;
        if (choice < fixed.size()) {
            path = fixed[choice];
        } else {
            std::string part;
            if (const int e = RandomPart(part); e != 0) RaiseError(HostErrorNumber(e, HostStep::Create), site);
            path = fixed[0] + "-" + part;
        }
        Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644));
        if (fd.Get() < 0) {
            if (errno != EEXIST) RaiseError(HostErrorNumber(errno, HostStep::Create), site);
            if (tries >= kCreateTries) RaiseError(err::PathFileAccessError, site);
            if (choice < fixed.size()) {
                // Another saver was quicker: wait for it.
                const Settlement settled = SettleJournal(path, dir, base, base, nullptr, deadline);
                RefuseUnlessSettled(settled, dir, site);
                if (settled.settled == Settled::Foreign) ++choice;
            }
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
            HeldJournal{dir, dirSt.st_dev, dirSt.st_ino, base, path, std::move(fd), std::move(dirFd), {}});
        return heldJournals.back();
    }
}

// Adds records to a held journal; an errno value, 0 when written.
// Its header goes with the first of them.
int Append(HeldJournal& journal, std::string records) {
    if (journal.text.empty()) {
        records.insert(0, 1, '\0');
        records.insert(0, kJournalHeader);
    }
    const int e = WriteAll(journal.fd.Get(), records, static_cast<off_t>(journal.text.size()));
    if (e == 0) journal.text += records;
    return e;
}

std::string Fields(std::initializer_list<std::string_view> fields) {
    std::string text;
    for (const std::string_view field : fields) {
        text += field;
        text += '\0';
    }
    return text;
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

// See docs/deliberate.md, S6.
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

std::string SettleSetBeforeOpening(const std::string& dir, const std::string& entry,
                                   const std::source_location& site) {
    const std::string base = BaseOf(entry);
    if (base.empty() || HeldFor(dir, base) != nullptr) return entry;  // our own save of it
    std::map<std::string, std::string> redirects;
    const Clock::time_point deadline = Clock::now() + kCommitWait;
    // A commit still live after the wait: the files are read as they stand.
    // A save takes the set's first journal name, or the user's own where
    // something not ours holds the first, or a random one where something
    // holds both: only then is the folder listed.
    bool listing = true;
    for (const std::string& name : {FirstJournalName(base), UserJournalName(base, ::geteuid())}) {
        const Settlement s = SettleJournal(JoinHostPath(dir, name), dir, base, entry, &redirects, deadline);
        // See docs/deliberate.md, S4: a commit that cannot be settled for an
        // error stays, and so does the open's failure.
        if (s.settled == Settled::Failed) RaiseFailure(s.failure, site);
        if (s.settled == Settled::Gone || s.ours) listing = false;
    }
    if (listing) {
        const Settlement s = SettleOtherJournals(dir, base, entry, &redirects, deadline);
        if (s.settled == Settled::Failed) RaiseFailure(s.failure, site);
    }
    const auto redirect = redirects.find(entry);
    return redirect == redirects.end() ? entry : redirect->second;
}

int CreateStagedTemp(const std::string& dir, const std::string& entry, mode_t mode, std::string& tempEntry,
                     const std::source_location& site) {
    HeldJournal& journal = HoldJournal(dir, BaseOf(entry), site);
    // With the set's journal held, an older editor's temporary of ours there
    // is stale.
    for (int slot = 0; slot < kOldNameSlots; ++slot) {
        const std::string old = JoinHostPath(dir, OldTempName(entry, slot));
        struct stat st {};
        if (::lstat(old.c_str(), &st) == 0 && IsOurRegularFile(st)) ::unlink(old.c_str());
    }
    for (int tries = 0; tries < kCreateTries; ++tries) {
        std::string part;
        if (const int e = RandomPart(part); e != 0) RaiseError(HostErrorNumber(e, HostStep::Create), site);
        tempEntry = "." + entry + "." + part + std::string(kTempSuffix);
        // Named in the journal before it exists, so a save cut short leaves
        // nothing the next open cannot find.
        if (const int e = Append(journal, Fields({kNewTag, tempEntry, entry})); e != 0) {
            RaiseError(HostErrorNumber(e, HostStep::Writing), site);
        }
        const std::string path = JoinHostPath(dir, tempEntry);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) RaiseError(HostErrorNumber(errno, HostStep::Create), site);
    }
    RaiseError(err::PathFileAccessError, site);
}

void CommitPairs(const std::vector<StagedPair>& pairs, bool& renamedAny, const std::source_location& site) {
    renamedAny = false;
    if (pairs.empty()) return;

    // What each temporary holds, read back from it, and what each target is.
    std::vector<Descriptor> temps;
    std::map<HeldJournal*, std::string> bySet;
    for (const StagedPair& pair : pairs) {
        temps.emplace_back(
            ::open(JoinHostPath(pair.dir, pair.temp).c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        if (temps.back().Get() < 0) RaiseError(HostErrorNumber(errno, HostStep::Writing), site);
        Contents contents;
        if (const int e = ReadContents(temps.back().Get(), contents, UINT64_MAX); e != 0) {
            RaiseError(HostErrorNumber(e, HostStep::Writing), site);
        }
        Identity old;
        struct stat st {};
        if (::lstat(JoinHostPath(pair.dir, pair.target).c_str(), &st) == 0) {
            old = IdentityOf(st);
        } else if (errno != ENOENT) {
            RaiseError(HostErrorNumber(errno, HostStep::Writing), site);
        }
        bySet[&HoldJournal(pair.dir, BaseOf(pair.target), site)] +=
            Fields({kFileTag, pair.temp, pair.target, std::to_string(contents.size), SumText(contents.sum),
                    IdentityText(old)});
    }

    for (auto& [journal, records] : bySet) {
        journal->written = true;
        const int e = Append(*journal, records + Fields({kJournalTrailer}));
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
    for (const auto& [journal, records] : bySet) {
        if (flushError == 0) flushError = SyncFile(journal->fd.Get());
    }
    for (const auto& [journal, records] : bySet) {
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
    for (const auto& [journal, records] : bySet) {
        if (const int e = SyncDirectory(journal->dirFd.Get()); e != 0) {
            keepJournals();
            RaiseError(HostErrorNumber(e, HostStep::Writing), site);
        }
        journal->written = false;  // done: its removal needs no flush
    }
    ReleaseSetJournals(false);
}

void ReleaseSetJournals(bool tempsLeft) {
    // Removed while still locked, then let go. One that names temporaries
    // not removed, and no commit of them, stays for the next open to clear.
    for (HeldJournal& j : heldJournals) {
        if (tempsLeft && !j.written) j.keep = true;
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
