#include "console/file_staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string_view>

#include "console/errors.h"
#include "console/file_errors.h"
#include "console/file_names.h"

namespace tilepad {

namespace {

constexpr std::string_view kTempSuffix = ".tilepad-new";
constexpr std::string_view kJournalSuffix = ".tilepad-commit";
// The journal: a header, then temp and target names, then a trailer; every
// field ends with a NUL, the one byte no entry name can hold. A journal
// without its trailer was never complete, so no rename of it happened.
constexpr std::string_view kJournalHeader = "tilepad-commit 1";
constexpr std::string_view kJournalTrailer = "end";

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Flushes a directory's entries (the renames and creations in it) to disk.
int SyncDirectory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int result = 0;
    if (::fsync(fd) != 0 && errno != EINVAL) result = errno;
    ::close(fd);
    return result;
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char block[4096];
    bool ok = true;
    while (true) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        out.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

// The temp and target pairs of a complete journal; false when incomplete.
bool ParseJournal(const std::string& text, std::vector<StagedPair>& pairs, const std::string& dir) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\0', start);
        if (end == std::string::npos) return false;
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (fields.size() < 2 || fields.front() != kJournalHeader || fields.back() != kJournalTrailer) return false;
    if ((fields.size() - 2) % 2 != 0) return false;
    for (std::size_t i = 1; i + 1 < fields.size(); i += 2) {
        // Only plain entries of this directory: a journal never names a path.
        for (const std::string* name : {&fields[i], &fields[i + 1]}) {
            if (name->empty() || name->find('/') != std::string::npos || *name == "." || *name == "..") return false;
        }
        pairs.push_back(StagedPair{dir, fields[i], fields[i + 1]});
    }
    return true;
}

std::string JournalName(const std::string& firstTarget) {
    std::string name(1, '.');
    name.append(firstTarget, 0, firstTarget.find('.'));
    name.append(kJournalSuffix);
    return name;
}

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
        std::vector<StagedPair> pairs;
        if (ParseJournal(text, pairs, dir)) {
            for (const StagedPair& pair : pairs) {
                // A temporary that is gone was renamed before the cut.
                if (::rename(JoinHostPath(dir, pair.temp).c_str(), JoinHostPath(dir, pair.target).c_str()) != 0 &&
                    errno != ENOENT) {
                    RaiseError(HostErrorNumber(errno, HostStep::Writing), site);
                }
            }
            if (const int e = SyncDirectory(dir); e != 0) RaiseError(HostErrorNumber(e, HostStep::Writing), site);
        }
        ::unlink(journalPath.c_str());
    }
}

void CommitPairs(const std::vector<StagedPair>& pairs, bool& renamedAny, const std::source_location& site) {
    renamedAny = false;
    if (pairs.empty()) return;
    std::map<std::string, std::vector<const StagedPair*>> byDir;
    for (const StagedPair& pair : pairs) byDir[pair.dir].push_back(&pair);

    std::vector<std::string> journalPaths;
    auto dropJournals = [&journalPaths] {
        for (const std::string& path : journalPaths) ::unlink(path.c_str());
    };
    // Every temporary is on disk before a journal names it.
    for (const StagedPair& pair : pairs) {
        const int fd = ::open(JoinHostPath(pair.dir, pair.temp).c_str(), O_WRONLY | O_CLOEXEC);
        int e = fd < 0 ? errno : 0;
        if (e == 0 && ::fsync(fd) != 0) e = errno;
        if (fd >= 0) ::close(fd);
        if (e != 0) RaiseError(HostErrorNumber(e, HostStep::Writing), site);
    }
    for (const auto& [dir, members] : byDir) {
        std::string text(kJournalHeader);
        text += '\0';
        for (const StagedPair* pair : members) {
            text += pair->temp;
            text += '\0';
            text += pair->target;
            text += '\0';
        }
        text += kJournalTrailer;
        text += '\0';
        const std::string path = JoinHostPath(dir, JournalName(members.front()->target));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            const int e = errno;
            dropJournals();
            RaiseError(HostErrorNumber(e, HostStep::Create), site);
        }
        journalPaths.push_back(path);
        // Syncing a new file also puts its directory entry on disk.
        int e = WriteAll(fd, text);
        if (e == 0 && ::fsync(fd) != 0) e = errno;
        if (::close(fd) != 0 && e == 0) e = errno;
        if (e != 0) {
            dropJournals();
            RaiseError(HostErrorNumber(e, HostStep::Writing), site);
        }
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
    for (const auto& entry : byDir) {
        if (const int e = SyncDirectory(entry.first); e != 0) RaiseError(HostErrorNumber(e, HostStep::Writing), site);
    }
    dropJournals();
}

}  // namespace tilepad
