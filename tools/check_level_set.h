// tilepad-check's analysis: what loading a level file set does beyond the
// plain case, found through the editor's own loading, and what in its files
// the editor never writes, one finding per line of a file.
#pragma once

#include <string>

#include "tools/check_report.h"
#include "tools/set_arguments.h"

namespace tilepad {

// Loads the set named as the editor's load screen would be given it, from
// the working directory.
SetReport CheckLevelSet(const std::string& name);
SetReport CheckLevelSet(const SetRef& set);

}  // namespace tilepad
