// Every program's command line from one table: the options with a line of
// help apiece, --help (-h) and --version added to each, and a wrong call
// told with its reason, the usage and "Try 'PROGRAM --help'". The editor
// (platform/command_line.h) and the tools parse by it alike.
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
    // Takes the option's value ("" for a flag, and for an optional value
    // left out); returns "" or what is wrong with it.
    std::function<std::string(const std::string& value)> take;
    // Set for an option whose value may be left out (shown as [VALUE]):
    // whether the next word is its value. --name=VALUE always is.
    std::function<bool(const std::string& next)> valueIsOptional = nullptr;
};

struct ToolCommandLine {
    std::string program;             // "tilepad-check"
    std::vector<std::string> usage;  // the forms of a call, without the program
    std::string about;               // what the program does, a few lines
    std::vector<ToolOption> options;
    std::string after;  // lines after the options (exit codes, ...)
};

enum class AskedFor { nothing, help, version };

// Options and operands in any order; "--" ends the options and "-" is an
// operand. Returns "" or what is wrong with the call; --help and --version
// end the reading with `asked` set.
std::string TakeCommandLine(const ToolCommandLine& line, const std::vector<std::string>& args,
                            std::vector<std::string>& operands, AskedFor& asked);

// TakeCommandLine with the answers printed. Gives nothing when the program
// should go on with operands, else the exit code: 0 after --help or
// --version (on out), 2 after a wrong call (on err).
std::optional<int> ParseCommandLine(const ToolCommandLine& line, const std::vector<std::string>& args,
                                    std::vector<std::string>& operands, std::ostream& out, std::ostream& err);

// "PROGRAM: WHY", the usage and "Try 'PROGRAM --help' for its options." on
// err; returns 2.
int WrongCall(const ToolCommandLine& line, const std::string& why, std::ostream& err);

std::string UsageText(const ToolCommandLine& line);
std::string HelpText(const ToolCommandLine& line);
// "PROGRAM (TILEPAD) VERSION", one form for every program.
std::string VersionText(const ToolCommandLine& line);

// The usual takers: a flag set to true, a value stored.
std::function<std::string(const std::string&)> SetsFlag(bool& flag);
std::function<std::string(const std::string&)> StoresValue(std::string& into);

// Reads a whole number from lowest to highest, or says why not.
std::string TakeWholeNumber(const std::string& option, const std::string& text, int lowest, int highest, int& into);

}  // namespace tilepad
