#include "files/commit_settle.h"

#include <algorithm>

namespace tilepad {

namespace {

constexpr uid_t kRoot = 0;

}  // namespace

// See docs/deliberate.md, S2.
bool JournalConcernsUs(const Owners& owners, bool forReading) {
    if (owners.journal == owners.us || owners.folder == owners.us) return true;
    return forReading && owners.folder == owners.journal;
}

// See docs/deliberate.md, S9.
bool OwnerMayReplace(const Owners& owners, bool targetExists, uid_t targetOwner) {
    return !owners.sticky || !targetExists || targetOwner == owners.journal || owners.folder == owners.journal ||
           owners.journal == kRoot;
}

// See docs/deliberate.md, S1, S2.
JournalStep JudgeJournal(const JournalLook& look) {
    const bool ours = look.owners.journal == look.owners.us;
    if (!JournalConcernsUs(look.owners, look.forReading)) return JournalStep::LeaveAlone;
    // A live commit of ours finishes within moments; another user's lock is
    // never waited for, so a lock held by someone else blocks nothing.
    if (look.locked) return ours ? JournalStep::Wait : JournalStep::LeaveAlone;
    if (look.kind == JournalKind::Foreign) return JournalStep::LeaveAlone;
    if (look.empty && ours && look.emptyLooksLeft > 0) return JournalStep::LookAgain;
    // Another user's commit is settled only when complete: one cut short
    // before its renames could be one still being written.
    if (!ours && look.kind != JournalKind::Complete) return JournalStep::LeaveAlone;
    if (look.kind == JournalKind::Complete) return JournalStep::LookAtFiles;
    return look.writable ? JournalStep::Discard : JournalStep::Stays;
}

// See docs/deliberate.md, S9.
bool CommitCouldBeMade(bool ours, const std::vector<FileLook>& files) {
    return ours || std::all_of(files.begin(), files.end(), [](const FileLook& f) {
               return f.target != TargetState::Old || f.ownerMayReplace;
           });
}

// See docs/deliberate.md, C5, S9.
CommitStep JudgeCommit(const CommitLook& look) {
    const auto& files = look.files;
    const auto is = [](TargetState s) { return [s](const FileLook& f) { return f.target == s; }; };
    const bool newerWork = std::any_of(files.begin(), files.end(), is(TargetState::Other));
    // Every file still to replace has its whole temporary: the renames began
    // only once all were on disk.
    const bool whole = std::all_of(files.begin(), files.end(), [](const FileLook& f) {
        return f.target != TargetState::Old || f.tempWhole;
    });
    const bool complete = whole && !newerWork;
    // Another user's commit that could not have renamed a file still old
    // (a sticky folder, the file someone else's) was never theirs to make.
    if (!CommitCouldBeMade(look.ours, files)) {
        return std::any_of(files.begin(), files.end(), is(TargetState::New)) ? CommitStep::Refuse
                                                                             : CommitStep::LeaveAlone;
    }
    if (!look.writable) {
        if (complete) return look.forReading ? CommitStep::ReadThrough : CommitStep::Stays;
        return newerWork ? CommitStep::LeaveAlone : CommitStep::Stays;
    }
    if (complete) return CommitStep::CarryOut;
    // Newer work over another user's cut-short commit: their temporaries
    // are theirs to remove.
    if (newerWork && !look.ours) return CommitStep::LeaveAlone;
    return CommitStep::Discard;
}

}  // namespace tilepad
