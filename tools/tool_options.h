// The tools' command lines from one table each: the options with a line of
// help apiece, --help and --version, and a wrong call told with its reason
// and the usage.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace tilepad {

struct ToolOption {
    std::string name;       // "--png"
    std::string shortName;  // "-r", or "" for none
    std::string value;      // what the option takes ("FILE"), "" for a flag
    std::string help;       // one line
    // Takes the option's value ("" for a flag); returns "" or what is wrong
    // with it.
    std::function<std::string(const std::string& value)> take;
};

struct ToolCommandLine {
    std::string program;             // "tilepad-check"
    std::vector<std::string> usage;  // the forms of a call, without the program
    std::string about;               // what the tool does, a few lines
    std::vector<ToolOption> options;
    std::string after;  // lines after the options (exit codes, ...)
};

// Options and operands in any order; "--" ends the options and "-" is an
// operand. --help and --version are added to every table. Gives nothing
// when the tool should go on with operands, else the exit code: 0 after
// --help or --version (on out), 2 after a wrong call (on err).
std::optional<int> ParseCommandLine(const ToolCommandLine& line, const std::vector<std::string>& args,
                                    std::vector<std::string>& operands, std::ostream& out, std::ostream& err);

// "PROGRAM: WHY", the usage and a hint at --help on err; returns 2.
int WrongCall(const ToolCommandLine& line, const std::string& why, std::ostream& err);

std::string UsageText(const ToolCommandLine& line);
std::string HelpText(const ToolCommandLine& line);

// The usual takers: a flag set to true, a value stored.
std::function<std::string(const std::string&)> SetsFlag(bool& flag);
std::function<std::string(const std::string&)> StoresValue(std::string& into);

// Reads a whole number from lowest to highest, or says why not.
std::string TakeWholeNumber(const std::string& option, const std::string& text, int lowest, int highest, int& into);

}  // namespace tilepad
