// Replacing a set of files all at once: temporary files beside their
// targets, and a commit journal per set, locked by the saver for as long as
// the commit is its own. A commit whose saver is gone is completed or
// discarded by the next open of that set. This unit carries the steps out, in
// their order; the journal's bytes are files/commit_journal's, the decision
// about a journal found files/commit_settle's, and every file operation
// files/set_folder's, on one open handle of the set's folder.
#pragma once

#include <sys/types.h>

#include <source_location>
#include <string>
#include <vector>

namespace tilepad {

// One staged file: entries of the host directory dir.
struct StagedPair {
    std::string dir;
    std::string temp;
    std::string target;
};

// Settles the commit pending for the set that entry belongs to (its
// journals, found by name; no other set's) before the entry is opened. A
// commit whose saver is gone is completed where every file it replaces is
// still the one it replaced or already its new file, and discarded where
// newer work stands there or it was cut short before its renames; a live one
// of ours is waited for, about 2 s at most. What is not ours (a journal of
// another user, a link, a journal that names other files) is left alone. An
// error while deciding or carrying it out raises, and the commit stays for
// the next open. Gives the entry to read: entry itself, or its whole
// temporary when a finished commit cannot be completed because the
// directory cannot be written.
std::string SettleSetBeforeOpening(const std::string& dir, const std::string& entry,
                                   const std::source_location& site);

// Creates a temporary for target entry of dir, under a name nobody can take
// in advance, exclusively and not through a link, with the given
// permissions, and gives its descriptor and entry. It is named in the set's
// journal before it is made.
// The first one of a set takes the set's journal for this process: another
// saver of ours of the same set is waited for (about 2 s, then 70), and a
// commit whose saver is gone is settled.
int CreateStagedTemp(const std::string& dir, const std::string& entry, mode_t mode, std::string& tempEntry,
                     const std::source_location& site);

// Writes each set's journal (each temporary's length and hash), flushes the
// temporaries, the journals and the directories to disk, renames every
// temporary over its target back to back, flushes the directories again and
// removes the journals. A failure before the first rename leaves every target
// as it was and raises; after it, renamedAny is set and the journals stay, so
// the next open completes the set.
void CommitPairs(const std::vector<StagedPair>& pairs, bool& renamedAny, const std::source_location& site);

// Removes a staged temporary that will not be committed; false when it could
// not be removed.
bool RemoveStagedTemp(const StagedPair& pair);

// Lets go of the journals this process holds: removed, unless a commit that
// reached its renames left them for the next open to complete, or tempsLeft
// (temporaries that could not be removed) before any commit wrote them.
void ReleaseSetJournals(bool tempsLeft);

// Called every few milliseconds while a file service waits for another
// program's commit; it may throw to end the wait (a termination signal).
void SetFileWaitCheck(void (*check)());

}  // namespace tilepad
