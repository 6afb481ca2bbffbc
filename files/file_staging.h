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

// Settles every commit journal found in dir. When each file it names has
// either its temporary with the recorded length and hash or (renamed
// already) a target holding those bytes, the commit had reached its renames:
// the temporaries left are renamed over their targets. Otherwise it was cut
// short before them: the targets stay and the temporaries go. The journal
// goes either way.
void RollForwardCommits(const std::string& dir, const std::source_location& site);

// Writes the journal of each directory (each temporary's length and hash),
// flushes the temporaries, the journals and the directories to disk, renames
// every temporary over its target back to back, flushes the directories
// again and removes the journals. A failure before the first rename leaves
// every target as it was, removes the journals and raises; after it,
// renamedAny is set and the journal stays, so the next open completes the set.
void CommitPairs(const std::vector<StagedPair>& pairs, bool& renamedAny, const std::source_location& site);

}  // namespace tilepad
