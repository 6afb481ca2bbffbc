// tilepad-check [OPTION]... SET|FILE|FOLDER...
// Reads each level file set as the editor's load screen would and reports,
// one FILE:LINE line per finding, what loading does beyond the plain case.
#include <iostream>
#include <string>
#include <vector>

#include "base/guarded_main.h"
#include "tools/check_command.h"

int main(int argc, char** argv) {
    return tilepad::GuardedMain("tilepad-check", [&] {
        const std::vector<std::string> args(argv + 1, argv + argc);
        return tilepad::RunCheck(args, std::cout, std::cerr);
    });
}
