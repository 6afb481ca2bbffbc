// Replacing a set of files all at once: temporary files beside their
// targets, and a commit journal so that a commit cut short is completed by
// the next open in that directory.
#pragma once

#include <source_location>
#include <string>
#include <vector>

namespace tilepad {

// The temporary file that stands in for a target entry until the commit.
// It starts with a dot, which no name the name rules make can do.
std::string StagedTempName(const std::string& targetEntry);

// One staged file: entries of the host directory dir.
struct StagedPair {
    std::string dir;
    std::string temp;
    std::string target;
};

// Completes every commit journal found in dir: the temporaries still there
// are renamed over their targets, then the journal goes.
void RollForwardCommits(const std::string& dir, const std::source_location& site);

// Writes the journal of each directory (flushed to disk), renames every
// temporary over its target back to back, flushes the directories and
// removes the journals. A failure before the first rename leaves every
// target as it was and raises; after it, renamedAny is set and the journal
// stays, so the next open completes the set.
void CommitPairs(const std::vector<StagedPair>& pairs, bool& renamedAny, const std::source_location& site);

}  // namespace tilepad
