// The commit journal a save writes before its renames, made by hand, for
// tests of what the next open does with a commit cut short.
#pragma once

#include <string>
#include <vector>

namespace tilepad::testing {

// One file of a journal: its target entry and the bytes its temporary holds.
struct JournalFile {
    std::string target;
    std::string bytes;
};

// The temporary that stands in for a target entry (one fixed random part).
std::string TempOf(const std::string& target);

// A journal of version 3 for the files: a record naming each temporary, and
// when complete each file's record (temporary and target entries, the
// temporary's length in decimal and FNV-1a 64 hash in 16 hex digits, and the
// target's identity as it stands in dir now), then the trailer; NUL after
// each field. Made before the targets are changed, as a saver makes it.
std::string CommitJournal(const std::vector<JournalFile>& files, bool complete = true, const std::string& dir = ".");

}  // namespace tilepad::testing
