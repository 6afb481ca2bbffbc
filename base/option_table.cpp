/*
 * Turns a program's option table into help text, a version line and a parse of the words it was
 * called with. ParseCommandLine drives it: TakeCommandLine walks the words once, hands option
 * values to the table's takers and collects the rest as operands, and the outcome is then printed
 * or passed on. An empty string means success throughout, and other text is the complaint to show.
 * Help and parsing both add the built-in options through the same helper, so the two agree on what
 * exists.
 */
#include "base/option_table.h"

#include <algorithm>
#include <charconv>
#include <ostream>

#ifndef TILEPAD_VERSION
#define TILEPAD_VERSION "unknown"
#endif

namespace tilepad {

namespace {

// Works on a copy, so the caller's table stays as it was. The built-ins carry no taker because
// TakeCommandLine answers them by name before it would call one.
std::vector<ToolOption> WithBuiltIns(const ToolCommandLine& line) {
    std::vector<ToolOption> options = line.options;
    options.push_back({"--help", "-h", "", "print this help and exit", nullptr, nullptr});
    options.push_back({"--version", "", "", "print the version and exit", nullptr, nullptr});
    return options;
}

std::string Spelled(const ToolOption& o) {
    // Four blanks fill the room of "-h, ", so the long names line up.
    std::string text = o.shortName.empty() ? "    " : o.shortName + ", ";
    text += o.name;
    if (!o.value.empty()) text += o.valueIsOptional ? " [" + o.value + "]" : " " + o.value;
    return text;
}

}  // namespace

std::string UsageText(const ToolCommandLine& line) {
    std::string text;
    for (std::size_t i = 0; i < line.usage.size(); ++i) {
        text += (i == 0 ? "usage: " : "       ") + line.program + " " + line.usage[i] + "\n";
    }
    return text;
}

std::string HelpText(const ToolCommandLine& line) {
    std::string text = UsageText(line);
    if (!line.about.empty()) text += "\n" + line.about + "\n";
    const std::vector<ToolOption> options = WithBuiltIns(line);
    std::size_t width = 0;
    // The widest spelling sets the column. With only the built-ins, "--version" behind its four
    // blanks makes 13 and "-h, --help" 10, so the latter gets 13 - 10 + 2 = 5 blanks.
    for (const ToolOption& o : options) width = std::max(width, Spelled(o).size());
    text += "\nOptions:\n";
    for (const ToolOption& o : options) {
        const std::string spelled = Spelled(o);
        text += "  " + spelled + std::string(width - spelled.size() + 2, ' ') + o.help + "\n";
    }
    if (!line.after.empty()) text += "\n" + line.after + "\n";
    return text;
}

std::string VersionText(const ToolCommandLine& line) {
    return line.program + " (TILEPAD) " + TILEPAD_VERSION + "\n";
}

int WrongCall(const ToolCommandLine& line, const std::string& why, std::ostream& err) {
    err << line.program << ": " << why << "\n"
        << UsageText(line) << "Try '" << line.program << " --help' for its options.\n";
    return 2;
}

// See docs/deliberate.md, T6, B1.
std::string TakeCommandLine(const ToolCommandLine& line, const std::vector<std::string>& args,
                            std::vector<std::string>& operands, AskedFor& asked) {
    const std::vector<ToolOption> options = WithBuiltIns(line);
    asked = AskedFor::nothing;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The size test makes an empty word an operand as well as "-".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // --name=value gives the value in the same word.
        const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        // Without an equals sign this is the whole word. Only the first one splits, so "--png=a=b"
        // gives the value "a=b"; "-r=5" is not split and is looked up entire.
        const std::string name = arg.substr(0, equals);
        const auto option = std::find_if(options.begin(), options.end(), [&](const ToolOption& o) {
            return name == o.name || (!o.shortName.empty() && name == o.shortName);
        });
        if (option == options.end()) return "unknown option " + arg;
        if (option->name == "--help" || option->name == "--version") {
            if (equals != std::string::npos) return option->name + " takes no value";
            asked = option->name == "--help" ? AskedFor::help : AskedFor::version;
            // Later words go unread, but takers of earlier options have already run.
            return "";
        }
        std::string value;
        if (option->value.empty()) {
            if (equals != std::string::npos) return option->name + " takes no value";
        } else if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
            // Refused here because a taker reads "" as a value left out.
            if (value.empty()) return option->name + "= gives an empty " + option->value;
        } else if (option->valueIsOptional) {
            // A word the test turns down is not consumed; the next round reads it as an option or
            // operand.
            if (i + 1 < args.size() && option->valueIsOptional(args[i + 1])) value = args[++i];
        } else if (i + 1 < args.size()) {
            // A required value takes the next word whatever it looks like, even "--help" or "--".
            value = args[++i];
        } else {
            return option->name + " needs " + option->value;
        }
        if (option->take) {
            std::string wrong = option->take(value);
            if (!wrong.empty()) return wrong;
        }
    }
    return "";
}

std::optional<int> ParseCommandLine(const ToolCommandLine& line, const std::vector<std::string>& args,
                                    std::vector<std::string>& operands, std::ostream& out, std::ostream& err) {
    AskedFor asked = AskedFor::nothing;
    const std::string wrong = TakeCommandLine(line, args, operands, asked);
    if (!wrong.empty()) return WrongCall(line, wrong, err);
    if (asked == AskedFor::help) out << HelpText(line);
    if (asked == AskedFor::version) out << VersionText(line);
    if (asked != AskedFor::nothing) return 0;
    return std::nullopt;
}

// The closure, and each copy of it in a table, holds a reference, so the flag must outlive them
// all.
std::function<std::string(const std::string&)> SetsFlag(bool& flag) {
    return [&flag](const std::string&) {
        flag = true;
        return std::string();
    };
}

std::function<std::string(const std::string&)> StoresValue(std::string& into) {
    return [&into](const std::string& value) {
        into = value;
        return std::string();
    };
}

std::string TakeWholeNumber(const std::string& option, const std::string& text, int lowest, int highest, int& into) {
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The end check refuses "12x", and ec refuses text without digits or too large for an int. The
    // target is written only after every test passes.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < lowest || n > highest) {
        return option + " takes a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) +
               ", not \"" + text + "\"";
    }
    into = n;
    return "";
}

}  // namespace tilepad
