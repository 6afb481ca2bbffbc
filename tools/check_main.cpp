// tilepad-check [OPTION]... SET|FILE|FOLDER...
// Reads each level file set as the editor's load screen would and reports,
// one FILE:LINE line per finding, what loading does beyond the plain case.
#include <iostream>
#include <string>
#include <vector>

#include "tools/check_level_set.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return tilepad::RunCheck(args, std::cout, std::cerr);
}
