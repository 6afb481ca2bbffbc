// tilepad-check's command line.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tilepad {

// The command line without the program name: 0 when no set has an error
// (with --strict or -Werror: and none a warning), 1 otherwise, 2 for a wrong
// call or a path that names nothing. Reports go to out, a wrong call to err.
int RunCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tilepad
