// What tilepad-check finds in a level file set, as compilers tell it: each
// finding an error (what the editor never writes), a warning (what the
// editor itself can save, and loads in its own way) or a note (where a
// finding's other half lies, what --fix did).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tilepad {

enum class Severity { Error, Warning, Note };

// "error", "warning", "note".
const char* SeverityWord(Severity severity);

struct CheckFinding {
    std::string file;  // as on disk, with the set's folder
    int line = 0;      // 0: the file as a whole
    Severity severity = Severity::Error;
    std::string message;
};

// "FILE:LINE: error: message", or "FILE: error: message" without a line.
std::string FindingText(const CheckFinding& finding);

struct SetReport {
    std::string name;                  // the set as given
    std::array<std::string, 3> files;  // ground, items, enemies file, as on disk
    // In file order, then line order; a note follows its finding.
    std::vector<CheckFinding> findings;
    // Why the editor does not load the set (an error), its message first.
    std::optional<CheckFinding> failure;
    // Files whose line ends are not all CR LF (--fix looks at these).
    std::vector<int> lineEndFiles;
    bool Loaded() const { return !failure; }
    std::size_t Count(Severity severity) const;
    bool HasErrors() const { return !Loaded() || Count(Severity::Error) > 0; }
    bool HasWarnings() const { return Count(Severity::Warning) > 0; }
    bool Clean() const { return Loaded() && findings.empty(); }
};

}  // namespace tilepad
