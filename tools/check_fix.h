// tilepad-check --fix: a set's line ends rewritten as CR LF, nothing else.
#pragma once

#include <optional>

#include "tools/check_report.h"
#include "tools/set_arguments.h"

namespace tilepad {

// Rewrites the files of the report whose line ends are not all CR LF with
// CR LF line ends and nothing else changed, all three files or none, as the
// editor saves. Gives nothing when done, else why nothing was written (a
// note).
std::optional<CheckFinding> FixLineEnds(const SetRef& set, const SetReport& report);

}  // namespace tilepad
