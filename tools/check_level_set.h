// tilepad-check's work: what loading a level file set does beyond the plain
// case, found through the editor's own loading, one finding per line of a
// file; and the rewriting of a set's line ends.
#pragma once

#include <array>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "tools/set_arguments.h"

namespace tilepad {

struct CheckFinding {
    std::string file;  // as on disk, with the set's folder
    int line = 0;      // 0: the file as a whole
    std::string message;
};

// "FILE:LINE: message", or "FILE: message" without a line.
std::string FindingText(const CheckFinding& finding);

struct SetReport {
    std::string name;                  // the set as given
    std::array<std::string, 3> files;  // ground, items, enemies file, as on disk
    // In file order, then line order.
    std::vector<CheckFinding> findings;
    // The editor's message when the set does not load.
    std::optional<CheckFinding> failure;
    // Files whose line ends are not all CR LF (their one finding each).
    std::vector<int> lineEndFiles;
    bool Loaded() const { return !failure; }
    // Loaded, and its lines read as they stand.
    bool LoadsAsSaved() const { return Loaded() && lineEndFiles.empty(); }
    bool Clean() const { return Loaded() && findings.empty(); }
};

// Loads the set named as the editor's load screen would be given it, from
// the working directory.
SetReport CheckLevelSet(const std::string& name);
SetReport CheckLevelSet(const SetRef& set);

// Rewrites the files of the report whose line ends are not all CR LF with
// CR LF line ends and nothing else changed, all three files or none, as the
// editor saves. Gives nothing when done, else why nothing was written.
std::optional<CheckFinding> FixLineEnds(const SetRef& set, const SetReport& report);

// The command line without the program name: 0 when every set loads as
// saved (with --strict: and has no findings), 1 otherwise, 2 for a wrong call.
// Reports go to out, a wrong call to err.
int RunCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tilepad
