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

// The temporary that stands in for a target entry.
std::string TempOf(const std::string& target);

// For each file the temporary and target entries, the temporary's length in
// decimal and FNV-1a 64 hash in 16 hex digits, NUL after each field, between
// a header and a trailer (left off when not complete).
std::string CommitJournal(const std::vector<JournalFile>& files, bool complete = true);

}  // namespace tilepad::testing
