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

// An argument that stands for no set: "PATH: error: MESSAGE".
struct ArgumentProblem {
    std::string path;
    std::string message;
    bool missing = false;  // names nothing to check on disk (exit 2)
};

struct CheckRunReport {
    std::vector<CheckedSet> sets;
    std::vector<ArgumentProblem> problems;
};

// The lines of one set: what --fix did, its findings (only errors with
// quiet), its failure.
void WriteSetLines(const CheckedSet& set, bool quiet, std::ostream& out);
// The arguments' problems and the summary line.
void WriteClosingLines(const CheckRunReport& run, std::ostream& out);
void WriteJson(const CheckRunReport& run, std::ostream& out);

// "2 sets checked: 1 with errors (1 does not load), 1 with warnings only".
std::string Summary(const CheckRunReport& run);

// "clean", "warnings", "errors", "does not load".
std::string Verdict(const SetReport& report);

}  // namespace tilepad
