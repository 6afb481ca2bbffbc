// tilepad-check's reports: lines as compilers write them, or one JSON
// document, and the summary.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "tools/check_report.h"

namespace tilepad {

struct CheckedSet {
    SetReport report;
    std::vector<std::string> fixed;  // files --fix rewrote
    std::optional<CheckFinding> notFixed;
};

struct CheckRunReport {
    std::vector<CheckedSet> sets;
    // Arguments that stand for no set ("levels: no level file sets"): errors.
    std::vector<std::string> problems;
    // Arguments that name nothing on disk.
    std::vector<std::string> missing;
};

// The lines of one set: what --fix did, its findings (only errors with
// quiet), its failure.
void WriteSetLines(const CheckedSet& set, bool quiet, std::ostream& out);
// The problems, the missing paths and the summary line.
void WriteClosingLines(const CheckRunReport& run, std::ostream& out);
void WriteJson(const CheckRunReport& run, std::ostream& out);

// "2 sets checked: 1 with errors (1 does not load), 1 with warnings only".
std::string Summary(const CheckRunReport& run);

// "clean", "warnings", "errors", "does not load".
std::string Verdict(const SetReport& report);

}  // namespace tilepad
