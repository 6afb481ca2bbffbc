// What to do with a commit journal found beside a set, decided from what was
// seen of it and of its files; nothing here touches the disk, so every case
// can be told in a table. See docs/deliberate.md, C5, S1, S2, S9.
#pragma once

#include <sys/types.h>

#include <vector>

#include "files/commit_journal.h"

namespace tilepad {

// Who stands where: the journal's owner, the folder's, and us.
struct Owners {
    uid_t journal = 0;
    uid_t folder = 0;
    uid_t us = 0;
    bool sticky = false;  // the folder's sticky bit: only owners rename or remove
};

// Whether a journal is ours to look into at all: our own, any in a folder we
// own, or (for an open, which may read a finished set through) one whose
// owner owns the folder. Anything else is left alone unread.
bool JournalConcernsUs(const Owners& owners, bool forReading);

// Whether the journal's owner could have renamed its temporary over a
// target (one owned by targetOwner, when it exists): in a sticky folder only
// the target's owner, the folder's owner and root can.
bool OwnerMayReplace(const Owners& owners, bool targetExists, uid_t targetOwner);

// What was seen of one journal.
struct JournalLook {
    Owners owners;
    bool forReading = false;  // an open, not a save
    bool writable = false;    // the folder can be written, by its owner or ours
    bool locked = false;      // another program holds its lock
    bool empty = false;
    JournalKind kind = JournalKind::Foreign;
    int emptyLooksLeft = 0;   // looks still to give an empty journal nobody holds
};

enum class JournalStep {
    LeaveAlone,   // not ours to judge, or another user's (never waited for)
    Wait,         // our own saver holds it: look again in a moment
    LookAgain,    // ours, empty and not held: a saver between creating and locking it
    LookAtFiles,  // complete: what stands at its files decides (JudgeCommit)
    Discard,      // cut short before its renames: its temporaries and it go
    Stays,        // cut short, but it cannot be cleared here
};
JournalStep JudgeJournal(const JournalLook& look);

// What stands at one file of a complete journal.
enum class TargetState {
    Old,    // still the file the commit replaces (or still no file)
    New,    // the commit's own new file, renamed already
    Other,  // newer work written over the cut-short commit
};

struct FileLook {
    bool tempWhole = false;  // its temporary, a regular file of the journal's owner, holds the journal's bytes
    TargetState target = TargetState::Old;
    bool ownerMayReplace = true;  // OwnerMayReplace for the target as it stands
};

struct CommitLook {
    bool ours = false;
    bool forReading = false;
    bool writable = false;
    std::vector<FileLook> files;
};

// Whether another user's commit could have made its renames: every file
// still old is one its owner may replace. Ours always could. Where it could
// not, what its temporaries hold decides nothing, and they are not read.
bool CommitCouldBeMade(bool ours, const std::vector<FileLook>& files);

enum class CommitStep {
    CarryOut,     // rename the temporaries of the files still old, then clear it
    Discard,      // its temporaries and it go; the files stand as they are
    ReadThrough,  // cannot be carried out here: an open reads its temporaries for the old files
    Stays,        // cannot be settled here; the files stand
    LeaveAlone,   // another user's: the files stand
    Refuse,       // another user's that could never have been made, over a set it left mixed
};
CommitStep JudgeCommit(const CommitLook& look);

}  // namespace tilepad
