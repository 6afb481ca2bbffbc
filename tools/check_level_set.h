// tilepad-check's work: what loading a level file set does beyond the plain
// case, found through the editor's own loading, one line per finding.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tilepad {

struct SetReport {
    // "NAME: FILE line N: text", in file order, then line order.
    std::vector<std::string> findings;
    // The editor's message when the set does not load ("NAME: FILE: text").
    std::string failure;
    bool Loaded() const { return failure.empty(); }
};

// Loads the set named as the editor's load screen would be given it.
SetReport CheckLevelSet(const std::string& name);

// The command line without the program name: 0 when every set loads, 1 when
// any fails, 2 for a usage error. Findings and failures go to out, usage
// errors to err.
int RunCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tilepad
