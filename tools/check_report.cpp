#include "tools/check_report.h"

#include <algorithm>

namespace tilepad {

const char* SeverityWord(Severity severity) {
    switch (severity) {
        case Severity::Error: return "error";
        case Severity::Warning: return "warning";
        case Severity::Note: return "note";
    }
    // Reached only by a value outside the enumeration, which then reads as an error.
    return "error";
}

std::size_t SetReport::Count(Severity severity) const {
    return static_cast<std::size_t>(std::count_if(findings.begin(), findings.end(),
                                                  [&](const CheckFinding& f) { return f.severity == severity; }));
}

std::string FindingText(const CheckFinding& finding) {
    std::string text = finding.file;
    if (finding.line > 0) text += ":" + std::to_string(finding.line);
    return text + ": " + SeverityWord(finding.severity) + ": " + finding.message;
}

}  // namespace tilepad
