// Replacing a set of files all at once: temporary files beside their
// targets, and a commit journal per set, locked by the saver for as long as
// the commit is its own. A commit whose saver is gone is completed or
// discarded by the next open of that set.
#pragma once

#include <sys/types.h>

#include <source_location>
#include <string>
#include <vector>

namespace tilepad {

// The temporary file that stood in for a target entry until the commit in
// older editors (now one with an unpredictable part is made beside it). It
// starts with a dot, which no name the name rules make can do.
std::string StagedTempName(const std::string& targetEntry);

// One staged file: entries of the host directory dir.
struct StagedPair {
    std::string dir;
    std::string temp;
    std::string target;
};

// An entry of a host directory.
struct HostEntry {
    std::string dir;
    std::string entry;
};

// Where the file of entry in dir really lives: a symbolic link is followed
// (link by link) to the entry it names, so a save replaces the file the link
// points to and the link stays. Raises 76 for a loop of links.
HostEntry FollowLinks(const std::string& dir, const std::string& entry, const std::source_location& site);

// Settles the commit pending for the set that entry belongs to (its
// journals, found by name; no other set's) before the entry is opened. A
// commit whose saver is gone is completed where every file it replaces is
// still the one it replaced or already its new file, and discarded where
// newer work stands there or it was cut short before its renames; a live one
// is waited for, about 2 s at most. What is not ours (a journal of another
// user, a link, a journal that names other files) is left alone. An error
// while deciding or carrying it out raises, and the commit stays for the
// next open. Gives the entry to read: entry itself, or its whole temporary
// when a finished commit cannot be completed because the directory cannot
// be written.
std::string SettleSetBeforeOpening(const std::string& dir, const std::string& entry,
                                   const std::source_location& site);

// Creates a temporary for target entry of dir, under a name nobody can take
// in advance, exclusively and not through a link, with the given
// permissions, and gives its descriptor and entry. It is named in the set's
// journal before it is made.
// The first one of a set takes the set's journal for this process: another
// saver of the same set is waited for (about 2 s, then 70), a commit whose
// saver is gone is settled, and stale temporaries of ours are removed.
int CreateStagedTemp(const std::string& dir, const std::string& entry, mode_t mode, std::string& tempEntry,
                     const std::source_location& site);

// Writes each set's journal (each temporary's length and hash), flushes the
// temporaries, the journals and the directories to disk, renames every
// temporary over its target back to back, flushes the directories again and
// removes the journals. A failure before the first rename leaves every target
// as it was and raises; after it, renamedAny is set and the journals stay, so
// the next open completes the set.
void CommitPairs(const std::vector<StagedPair>& pairs, bool& renamedAny, const std::source_location& site);

// Lets go of the journals this process holds: removed, unless a commit that
// reached its renames left them for the next open to complete, or tempsLeft
// (temporaries that could not be removed) before any commit wrote them.
void ReleaseSetJournals(bool tempsLeft);

// Called every few milliseconds while a file service waits for another
// program's commit; it may throw to end the wait (a termination signal).
void SetFileWaitCheck(void (*check)());

}  // namespace tilepad
