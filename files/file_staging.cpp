#include "files/file_staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <string_view>
#include <thread>
#include <utility>

#include "base/errors.h"
#include "files/commit_journal.h"
#include "files/commit_settle.h"
#include "files/file_errors.h"
#include "files/set_folder.h"

namespace tilepad {

namespace {

constexpr int kCreateTries = 8;
// How long an open waits for another saver of ours of the same set.
constexpr std::chrono::milliseconds kCommitWait{2000};
constexpr std::chrono::milliseconds kWaitStep{5};
// How long a save waits to lock the journal it has just made.
constexpr std::chrono::milliseconds kTakeLockWait{100};
// A saver creates its journal and locks it a moment later; an empty journal
// of ours nobody holds is looked at again a few times before it counts as
// left over. See docs/deliberate.md, S1.
constexpr int kEmptyJournalLooks = 3;
constexpr int kEmptyLookSteps = 4;
// Other users' journals of a set at random names looked into, at most. See
// docs/deliberate.md, S9.
constexpr int kMaxOtherUsersJournals = 8;

using Clock = std::chrono::steady_clock;

void (*waitCheck)() = nullptr;

void WaitStep() {
    if (waitCheck != nullptr) waitCheck();
    std::this_thread::sleep_for(kWaitStep);
}

// A failure met while deciding about or carrying out a commit: errno value
// and the kind of step, 0 when none.
struct Failure {
    int error = 0;
    HostStep step = HostStep::Reading;
    explicit operator bool() const { return error != 0; }
};

// A set's folder as a failure to open it is told.
Failure OpenFolder(const std::string& dir, Folder& folder, bool readable) {
    if (const int e = folder.Open(dir, readable); e != 0) return {e, HostStep::Directory};
    return {};
}

// ---- looking at a commit and carrying out its decision -------------------------

Owners OwnersOf(const Folder& folder, uid_t journalOwner) {
    return Owners{journalOwner, folder.st.st_uid, ::geteuid(), (folder.st.st_mode & S_ISVTX) != 0};
}

// Looks at each file of a complete journal: its target first, then (where
// it can matter) its temporary.
Failure LookAtFiles(const Folder& folder, const Journal& journal, const Owners& owners, std::vector<FileLook>& looks) {
    for (const JournalFile& file : journal.files) {
        FileLook look;
        struct stat st {};
        const int t = folder.Status(file.target, st);
        if (t != 0 && t != ENOENT) return Failure{t, HostStep::Reading};
        look.ownerMayReplace = OwnerMayReplace(owners, t == 0, st.st_uid);
        bool maybeNew = true;
        if (t == ENOENT) {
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
        if (maybeNew) {
            Contents at;
            const int r = ContentsOf(folder, file.target, at, file.contents.size, nullptr);
            if (r != 0 && r != ENOENT && r != EPERM) return Failure{r, HostStep::Reading};
            if (r == 0 && at == file.contents) look.target = TargetState::New;
        }
        looks.push_back(look);
    }
    // Another user's temporaries are read only for a commit they could have
    // made: what they hold decides nothing else, and they may be large.
    if (!CommitCouldBeMade(owners.journal == owners.us, looks)) return {};
    for (std::size_t i = 0; i < looks.size(); ++i) {
        Contents found;
        const JournalFile& file = journal.files[i];
        const int e = ContentsOf(folder, file.temp, found, file.contents.size, &owners.journal);
        if (e == 0) {
            looks[i].tempWhole = found == file.contents;
        } else if (e != ENOENT && e != EPERM) {  // EPERM: not the journal owner's, never whole
            return Failure{e, HostStep::Reading};
        }
    }
    return {};
}

// Removes the temporaries a journal names that are regular files of owner.
Failure RemoveTemps(const Folder& folder, const Journal& journal, uid_t owner) {
    std::vector<std::string> temps = journal.created;
    for (const JournalFile& file : journal.files) temps.push_back(file.temp);
    for (const std::string& temp : temps) {
        struct stat st {};
        if (const int e = folder.Status(temp, st); e != 0) {
            if (e == ENOENT) continue;
            return Failure{e, HostStep::Reading};
        }
        if (!S_ISREG(st.st_mode) || st.st_uid != owner) continue;
        if (const int e = folder.Remove(temp); e != 0 && e != ENOENT) return Failure{e, HostStep::Writing};
    }
    return {};
}

enum class Settled {
    Gone,     // no journal at that name (any more)
    Stays,    // its saver gone, but it could not be settled here
    Foreign,  // not ours: left alone
    Live,     // its saver, one of ours, still holds it after the wait
    Refused,  // another user's commit that could never have been made, over a mixed set
    Failed,   // an error while deciding or carrying it out: it stays
};

struct Settlement {
    Settled settled;
    Failure failure;
    bool ours = false;  // the journal is ours
};

using Redirects = std::map<std::string, std::string>;

// Carries out the decision about a complete journal.
Settlement SettleComplete(const Folder& folder, const Journal& journal, const CommitLook& look, uid_t owner,
                          Redirects* redirects) {
    const std::vector<FileLook>& files = look.files;
    switch (JudgeCommit(look)) {
    case CommitStep::LeaveAlone: return {Settled::Foreign, {}};
    case CommitStep::Refuse: return {Settled::Refused, {}};
    case CommitStep::Stays: return {Settled::Stays, {}};
    case CommitStep::ReadThrough:
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (files[i].target == TargetState::Old) (*redirects)[journal.files[i].target] = journal.files[i].temp;
        }
        return {Settled::Stays, {}};
    case CommitStep::Discard:
        if (const Failure f = RemoveTemps(folder, journal, owner)) return {Settled::Failed, f};
        return {Settled::Gone, {}};
    case CommitStep::CarryOut: break;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].target != TargetState::Old) continue;
        const JournalFile& file = journal.files[i];
        if (const int e = folder.Rename(file.temp, file.target); e != 0) return {Settled::Failed, {e, HostStep::Writing}};
    }
    if (const int e = folder.Sync(); e != 0) return {Settled::Failed, {e, HostStep::Writing}};
    // What is left is not part of the set: temporaries of files staged again.
    if (const Failure f = RemoveTemps(folder, journal, owner)) return {Settled::Failed, f};
    return {Settled::Gone, {}};
}

// Settles the journal at name: looks at it (and, when complete, at its
// files), lets commit_settle decide, and does what it says. redirects is
// given for an open, which may read a finished set through.
Settlement SettleJournal(const Folder& folder, const std::string& name, const std::string& base,
                         Redirects* redirects, Clock::time_point deadline) {
    const bool forReading = redirects != nullptr;
    int emptyLooks = kEmptyJournalLooks;
    while (true) {
        // Whose it is decides whether it is opened at all: planted names
        // cost one look each, whatever their number. See docs/deliberate.md, S9.
        struct stat seen {};
        if (const int e = folder.Status(name, seen); e != 0) {
            if (e == ENOENT) return {Settled::Gone, {}};
            return {Settled::Failed, {e, HostStep::Reading}};
        }
        JournalLook look;
        look.owners = OwnersOf(folder, seen.st_uid);
        look.forReading = forReading;
        const bool ours = seen.st_uid == look.owners.us;
        const auto mark = [ours](Settlement s) {
            s.ours = ours;
            return s;
        };
        if (!S_ISREG(seen.st_mode) || seen.st_size > static_cast<off_t>(kMaxJournalBytes) ||
            !JournalConcernsUs(look.owners, forReading)) {
            return {Settled::Foreign, {}};
        }
        // Never through a link, never blocking on a FIFO.
        Descriptor fd(folder.OpenEntry(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.Get() < 0) {
            if (errno == ENOENT) continue;
            // A link, or a file we may not read: not ours.
            if (errno == ELOOP || errno == EACCES || errno == EPERM || errno == ENXIO) return {Settled::Foreign, {}};
            return {Settled::Failed, {errno, HostStep::OpenForReading}};
        }
        struct stat st {};
        if (::fstat(fd.Get(), &st) != 0) return {Settled::Failed, {errno, HostStep::Reading}};
        if (st.st_ino != seen.st_ino || st.st_dev != seen.st_dev) continue;  // replaced meanwhile
        look.locked = TryLock(fd.Get()) == EWOULDBLOCK;
        // (A file system without locks: go on as the only one there.)
        std::string text;
        Journal journal;
        if (!look.locked) {
            // Removed or replaced by its saver while we looked: look again.
            struct stat now {};
            if (const int e = folder.Status(name, now); e != 0) {
                if (e == ENOENT) continue;
                return {Settled::Failed, {e, HostStep::Reading}};
            }
            if (now.st_ino != st.st_ino || now.st_dev != st.st_dev) continue;
            if (const int e = ReadSmallFile(fd.Get(), kMaxJournalBytes, text); e != 0) {
                if (e == EFBIG) return {Settled::Foreign, {}};
                return {Settled::Failed, {e, HostStep::Reading}};
            }
            look.kind = ParseJournal(text, base, journal);
            look.empty = text.empty();
        }
        look.writable = (ours || look.owners.folder == look.owners.us) && folder.Writable();
        look.emptyLooksLeft = emptyLooks;
        Settlement result{Settled::Gone, {}};
        switch (JudgeJournal(look)) {
        case JournalStep::LeaveAlone: return {Settled::Foreign, {}};
        case JournalStep::Wait:
            if (Clock::now() >= deadline) return mark({Settled::Live, {}});
            fd.Reset();
            WaitStep();
            continue;
        case JournalStep::LookAgain:
            --emptyLooks;
            fd.Reset();
            for (int i = 0; i < kEmptyLookSteps; ++i) WaitStep();
            continue;
        case JournalStep::Stays: return mark({Settled::Stays, {}});
        case JournalStep::Discard:
            if (const Failure f = RemoveTemps(folder, journal, st.st_uid)) return mark({Settled::Failed, f});
            break;
        case JournalStep::LookAtFiles: {
            CommitLook commit{ours, forReading, look.writable, {}};
            if (const Failure f = LookAtFiles(folder, journal, look.owners, commit.files)) {
                return mark({Settled::Failed, f});
            }
            result = mark(SettleComplete(folder, journal, commit, st.st_uid, redirects));
            break;
        }
        }
        if (result.settled != Settled::Gone) return result;
        // Removed while it is still locked, so nobody takes it for a new one.
        // The set is settled either way; a journal left is settled again.
        folder.Remove(name);
        return result;
    }
}

// Settles the set's journals at names besides the first one, found by
// listing the folder: looked for only while the first name is taken by
// something not ours. A first failure, a refusal or a live one is given.
Settlement SettleOtherJournals(const Folder& folder, const std::string& base, Redirects* redirects,
                               Clock::time_point deadline) {
    std::vector<std::string> names;
    if (const int e = folder.List(names, [&](std::string_view name) {
            return JournalNameFormOf(name, base) != JournalNameForm::Other;
        });
        e != 0) {
        if (e == EACCES) return {Settled::Gone, {}};  // cannot be listed: nothing of ours to find
        return {Settled::Failed, {e, HostStep::Directory}};
    }
    Settlement worst{Settled::Gone, {}};
    int othersLeft = kMaxOtherUsersJournals;
    for (const std::string& name : names) {
        // One look at whose it is: a journal not ours to judge is passed
        // over. A save leaves one journal at most; many of other users' at
        // once were planted, and only the first few are looked into.
        struct stat st {};
        if (folder.Status(name, st) == 0 && st.st_uid != ::geteuid() &&
            (!JournalConcernsUs(OwnersOf(folder, st.st_uid), redirects != nullptr) || othersLeft-- <= 0)) {
            continue;
        }
        const Settlement s = SettleJournal(folder, name, base, redirects, deadline);
        if (s.settled == Settled::Failed) return s;
        const auto rank = [](Settled x) {
            return x == Settled::Refused ? 3 : x == Settled::Live ? 2 : x == Settled::Stays ? 1 : 0;
        };
        if (rank(s.settled) > rank(worst.settled)) worst = s;
    }
    return worst;
}

// ---- the journals this process holds -------------------------------------------

// A journal this process holds for a set it is saving.
struct HeldJournal {
    std::string dir;
    std::string base;
    std::string name;
    Folder folder;  // dir, open: the commit's every step goes through it
    Descriptor fd;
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
        if (j.folder.st.st_dev == st.st_dev && j.folder.st.st_ino == st.st_ino && j.base == base) return &j;
    }
    return nullptr;
}

// Why a journal of ours cannot be created or settled in the folder.
int RefusalOf(const Folder& folder) {
    if (!folder.Writable()) return HostErrorNumber(errno, HostStep::Create);
    return err::PathFileAccessError;
}

[[noreturn]] void RaiseFailure(const Failure& failure, const std::source_location& site) {
    RaiseError(HostErrorNumber(failure.error, failure.step), site);
}

// Raises for what a settlement before our own save means; a journal not ours
// (Foreign, Refused) only sends the save on to the next name.
void RefuseUnlessSettled(const Settlement& s, const Folder& folder, const std::source_location& site) {
    // Another saver of ours of this set that does not finish: its lock.
    if (s.settled == Settled::Live) RaiseError(err::PermissionDenied, site);
    if (s.settled == Settled::Failed) RaiseFailure(s.failure, site);
    if (s.settled == Settled::Stays) RaiseError(RefusalOf(folder), site);
}

bool NotOurs(const Settlement& s) { return s.settled == Settled::Foreign || s.settled == Settled::Refused; }

HeldJournal& HoldJournal(const std::string& dir, const std::string& base, const std::source_location& site) {
    if (HeldJournal* held = HeldFor(dir, base)) return *held;
    Folder folder;
    if (const Failure f = OpenFolder(dir, folder, true)) RaiseFailure(f, site);
    const Clock::time_point deadline = Clock::now() + kCommitWait;
    // The names to take, in this order: the set's first name, the user's
    // own, and (where something not ours holds both) one nobody can take in
    // advance. See docs/deliberate.md, S3, S8 (what it leaves open).
    const std::array<std::string, 2> fixed = {JournalName(base), UserJournalName(base, ::geteuid())};
    // Every journal of the set is settled first, so none left over by a
    // killed save can later be taken up over this one.
    std::size_t choice = fixed.size();
    for (std::size_t i = 0; i < fixed.size(); ++i) {
        const Settlement settled = SettleJournal(folder, fixed[i], base, nullptr, deadline);
        RefuseUnlessSettled(settled, folder, site);
        if (!NotOurs(settled) && choice == fixed.size()) choice = i;
    }
    bool listed = false;
    for (int tries = 0;; ++tries) {
        if (choice == fixed.size() && !listed) {
            RefuseUnlessSettled(SettleOtherJournals(folder, base, nullptr, deadline), folder, site);
            listed = true;
        }
        std::string name;
        if (choice < fixed.size()) {
            name = fixed[choice];
        } else {
            std::uint64_t bits = 0;
            if (const int e = RandomBits(bits); e != 0) RaiseError(HostErrorNumber(e, HostStep::Create), site);
            name = RandomJournalName(base, RandomText(bits));
        }
        Descriptor fd(folder.OpenEntry(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644));
        if (fd.Get() < 0) {
            if (errno != EEXIST) RaiseError(HostErrorNumber(errno, HostStep::Create), site);
            if (tries >= kCreateTries) RaiseError(err::PathFileAccessError, site);
            if (choice < fixed.size()) {
                // Another saver was quicker: wait for it.
                const Settlement settled = SettleJournal(folder, name, base, nullptr, deadline);
                RefuseUnlessSettled(settled, folder, site);
                if (NotOurs(settled)) ++choice;
            }
            continue;
        }
        // Another program of ours looks at a new journal for a moment only;
        // one that keeps it locked (anyone may open it) only sends us on to
        // the next name. See docs/deliberate.md, S3.
        const Clock::time_point lockBy = std::min(deadline, Clock::now() + kTakeLockWait);
        bool locked = false;
        while (!locked) {
            if (TryLock(fd.Get()) != EWOULDBLOCK) {
                locked = true;
            } else if (Clock::now() >= lockBy) {
                break;
            } else {
                WaitStep();
            }
        }
        if (!locked) {
            folder.Remove(name);
            if (choice < fixed.size()) ++choice;
            if (tries >= kCreateTries) RaiseError(err::PermissionDenied, site);
            continue;
        }
        struct stat mine {};
        struct stat there {};
        if (::fstat(fd.Get(), &mine) != 0 || folder.Status(name, there) != 0 || mine.st_ino != there.st_ino ||
            mine.st_dev != there.st_dev) {
            continue;  // taken for a left-over one and removed: make another
        }
        heldJournals.push_back(HeldJournal{dir, base, name, std::move(folder), std::move(fd), {}});
        return heldJournals.back();
    }
}

// Adds records to a held journal; an errno value, 0 when written.
// Its header goes with the first of them.
int Append(HeldJournal& journal, std::string records) {
    if (journal.text.empty()) records.insert(0, JournalHeader());
    const int e = WriteAll(journal.fd.Get(), records, static_cast<off_t>(journal.text.size()));
    if (e == 0) journal.text += records;
    return e;
}

}  // namespace

void SetFileWaitCheck(void (*check)()) { waitCheck = check; }

std::string SettleSetBeforeOpening(const std::string& dir, const std::string& entry,
                                   const std::source_location& site) {
    const std::string base = BaseOf(entry);
    if (base.empty() || HeldFor(dir, base) != nullptr) return entry;  // our own save of it
    const std::array<std::string, 2> fixed = {JournalName(base), UserJournalName(base, ::geteuid())};
    // Where neither fixed name is taken (nearly always) there is nothing to
    // settle, and the folder need not be opened.
    if (!EntryExists(dir, fixed[0]) && !EntryExists(dir, fixed[1])) return entry;
    Folder folder;
    if (const Failure f = OpenFolder(dir, folder, false)) {
        // A folder that cannot be opened holds no journal we could settle;
        // the open itself reports what is wrong.
        return entry;
    }
    Redirects redirects;
    const Clock::time_point deadline = Clock::now() + kCommitWait;
    // A commit still live after the wait: the files are read as they stand.
    // A save takes the set's first journal name, or the user's own where
    // something not ours holds the first, or a random one where something
    // holds both: only then is the folder listed.
    bool listing = true;
    bool refused = false;
    for (const std::string& name : fixed) {
        const Settlement s = SettleJournal(folder, name, base, &redirects, deadline);
        // See docs/deliberate.md, S4: a commit that cannot be settled for an
        // error stays, and so does the open's failure.
        if (s.settled == Settled::Failed) RaiseFailure(s.failure, site);
        if (s.settled == Settled::Refused) refused = true;
        if (s.settled == Settled::Gone || s.ours) listing = false;
    }
    if (listing) {
        const Settlement s = SettleOtherJournals(folder, base, &redirects, deadline);
        if (s.settled == Settled::Failed) RaiseFailure(s.failure, site);
        if (s.settled == Settled::Refused) refused = true;
    }
    // See docs/deliberate.md, S9: the set stands mixed by a commit nobody here
    // may complete; a save of it makes it whole again.
    if (refused) RaiseError(err::PathFileAccessError, site);
    const auto redirect = redirects.find(entry);
    return redirect == redirects.end() ? entry : redirect->second;
}

int CreateStagedTemp(const std::string& dir, const std::string& entry, mode_t mode, std::string& tempEntry,
                     const std::source_location& site) {
    HeldJournal& journal = HoldJournal(dir, BaseOf(entry), site);
    for (int tries = 0; tries < kCreateTries; ++tries) {
        std::uint64_t bits = 0;
        if (const int e = RandomBits(bits); e != 0) RaiseError(HostErrorNumber(e, HostStep::Create), site);
        tempEntry = TempName(entry, RandomText(bits));
        // Named in the journal before it exists, so a save cut short leaves
        // nothing the next open cannot find.
        if (const int e = Append(journal, NewRecord(tempEntry, entry)); e != 0) {
            RaiseError(HostErrorNumber(e, HostStep::Writing), site);
        }
        const int fd =
            journal.folder.OpenEntry(tempEntry, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) RaiseError(HostErrorNumber(errno, HostStep::Create), site);
    }
    RaiseError(err::PathFileAccessError, site);
}

bool RemoveStagedTemp(const StagedPair& pair) {
    if (HeldJournal* held = HeldFor(pair.dir, BaseOf(pair.target))) {
        const int e = held->folder.Remove(pair.temp);
        return e == 0 || e == ENOENT;
    }
    return false;
}

void CommitPairs(const std::vector<StagedPair>& pairs, bool& renamedAny, const std::source_location& site) {
    renamedAny = false;
    if (pairs.empty()) return;

    // What each temporary holds, read back from it, and what each target is.
    std::vector<Descriptor> temps;
    std::vector<HeldJournal*> journalOf;
    std::map<HeldJournal*, std::string> bySet;
    for (const StagedPair& pair : pairs) {
        HeldJournal& journal = HoldJournal(pair.dir, BaseOf(pair.target), site);
        journalOf.push_back(&journal);
        const Folder& folder = journal.folder;
        temps.emplace_back(folder.OpenEntry(pair.temp, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        if (temps.back().Get() < 0) RaiseError(HostErrorNumber(errno, HostStep::Writing), site);
        JournalFile file{pair.temp, pair.target, {}, {}};
        if (const int e = ReadContents(temps.back().Get(), file.contents, UINT64_MAX); e != 0) {
            RaiseError(HostErrorNumber(e, HostStep::Writing), site);
        }
        struct stat st {};
        if (const int e = folder.Status(pair.target, st); e == 0) {
            file.old = IdentityOf(st);
        } else if (e != ENOENT) {
            RaiseError(HostErrorNumber(e, HostStep::Writing), site);
        }
        bySet[&journal] += FileRecord(file);
    }

    for (auto& [journal, records] : bySet) {
        journal->written = true;
        const int e = Append(*journal, records + EndRecord());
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
        if (flushError == 0) flushError = journal->folder.Sync();
    }
    if (flushError != 0) RaiseError(HostErrorNumber(flushError, HostStep::Writing), site);

    // From the first rename on the journals decide: the set is the new one.
    auto keepJournals = [] {
        for (HeldJournal& j : heldJournals) j.keep = j.written;
    };
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (const int e = journalOf[i]->folder.Rename(pairs[i].temp, pairs[i].target); e != 0) {
            if (renamedAny) keepJournals();
            RaiseError(HostErrorNumber(e, HostStep::Writing), site);
        }
        renamedAny = true;
    }
    // The renames are on disk before a journal goes, so a power cut cannot
    // keep the journal's removal but lose one of them.
    for (const auto& [journal, records] : bySet) {
        if (const int e = journal->folder.Sync(); e != 0) {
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
        if (!j.keep) j.folder.Remove(j.name);
    }
    // A journal written for a commit that failed before its renames must
    // not come back after a power cut and complete it.
    for (HeldJournal& j : heldJournals) {
        if (!j.keep && j.written) j.folder.Sync();
    }
    heldJournals.clear();
}

}  // namespace tilepad
