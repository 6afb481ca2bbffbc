/*
 * Runs a whole check from the command line: the operands become sets, each set that has a file is
 * checked and, with --fix, rewritten and checked again. Results gather in one run report, which
 * also holds the arguments that led to nothing. As text, a set's lines go out as soon as it is
 * done and the closing lines follow; as JSON, nothing is written until the run is complete. The
 * exit status is worked out last, from the same run report.
 */
#include "tools/check_command.h"

#include <filesystem>
#include <ostream>
#include <system_error>

#include "tools/check_fix.h"
#include "tools/check_level_set.h"
#include "tools/check_output.h"
#include "tools/set_arguments.h"
#include "base/option_table.h"

namespace tilepad {

int RunCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    bool quiet = false, json = false, fix = false, recursive = false, strict = false;
    const ToolCommandLine line{
        "tilepad-check",
        {"[OPTION]... SET|FILE|FOLDER..."},
        "Reads each level file set with the editor's own loading code and prints, as\n"
        "FILE:LINE: error: message (or warning:, note:), what the editor never writes\n"
        "(errors) and what its load does beyond the plain case (warnings), then one\n"
        "summary line. SET is a level name (NAME for NAME.DAT, NAME.PNT, NAME.ENE), FILE\n"
        "any of a set's files (the set is checked once), FOLDER every set in it. Give\n"
        "folders (-r) or set names rather than a shell's *.DAT, which names only the\n"
        ".DAT files that are there, not a set whose .DAT is gone.",
        {
            {"--recursive", "-r", "", "with a FOLDER, the sets of its subfolders too", SetsFlag(recursive)},
            {"--json", "", "", "print one JSON document: per set its name, files, verdict, findings", SetsFlag(json)},
            {"--fix", "", "", "rewrite sets whose line ends are not CR LF with CR LF, nothing else", SetsFlag(fix)},
            {"--strict", "", "", "exit with 1 for warnings too", SetsFlag(strict)},
            {"-Werror", "", "", "the same as --strict", SetsFlag(strict)},
            {"--quiet", "", "", "print only the errors, and the summary", SetsFlag(quiet)},
        },
        "An error is what the editor never writes (text other than its number lines,\n"
        "values out of range, counts that do not match their lines, line ends other\n"
        "than CR LF, a missing file, a name the 8.3 rules refuse); a warning is what the\n"
        "editor can save itself and loads in its own way (an item on the floor, a count\n"
        "above 8). Exit status: 0 without errors (with --strict: without warnings\n"
        "too), 1 otherwise, 2 for a wrong call or a path that names nothing. The --\n"
        "argument ends the options.",
    };
    std::vector<std::string> operands;
    // A value here ends the run with that exit status; without one, the operands are filled and
    // the flags set.
    if (auto code = ParseCommandLine(line, args, operands, out, err)) return *code;
    if (operands.empty()) return WrongCall(line, "no SET, FILE or FOLDER given", err);

    SetArguments given = SetsOfArguments(operands, recursive);
    // Both lists grow together because the loop below finds a set's argument by the set's own
    // index.
    for (const SetRef& set : IncompleteSetsBeside(operands, given)) {
        given.sets.push_back(set);
        given.arguments.push_back(set.shown);
    }
    CheckRunReport run;
    for (const std::string& problem : given.problems) {
        // Splits the text into argument and reason: "maps: no level file sets" has the mark at 4,
        // so the argument is "maps" and the reason starts at 6, past the colon and space. Other
        // texts stay whole, with no argument.
        const std::size_t why = problem.find(": no level file sets");
        run.problems.push_back(why == std::string::npos ? ArgumentProblem{"", problem, false}
                                                        : ArgumentProblem{problem.substr(0, why), problem.substr(why + 2), false});
    }
    for (std::size_t s = 0; s < given.sets.size(); ++s) {
        const SetRef& set = given.sets[s];
        // See docs/deliberate.md, T12.
        if (!AnyFileOfSetExists(set)) {
            const std::string& arg = given.arguments[s];
            // With an error code, exists reports a failure as false instead of throwing out of the
            // run.
            std::error_code ec;
            run.problems.push_back(ArgumentProblem{
                arg, std::filesystem::exists(arg, ec) ? "neither a folder nor a file of a level file set (.DAT, .PNT, .ENE)"
                                                      : "no such file or folder",
                true});
            continue;
        }
        CheckedSet checked{CheckLevelSet(set), {}, std::nullopt};
        if (fix && !checked.report.lineEndFiles.empty()) {
            checked.notFixed = FixLineEnds(set, checked.report);
            if (!checked.notFixed) {
                // The rewritten names must be taken before the next line replaces the report,
                // whose lineEndFiles they come from. The second check makes the verdict that of
                // the files as they now stand.
                for (int f : checked.report.lineEndFiles) checked.fixed.push_back(checked.report.files[static_cast<std::size_t>(f)]);
                checked.report = CheckLevelSet(set);
            }
        }
        if (!json) WriteSetLines(checked, quiet, out);
        // The set is moved away here, so its lines have to be written before.
        run.sets.push_back(std::move(checked));
    }
    if (json) {
        WriteJson(run, out);
    } else {
        WriteClosingLines(run, out);
    }
    out.flush();
    // See docs/deliberate.md, T3.
    bool errors = !run.problems.empty(), warnings = false;
    // A path that names nothing decides the status before any finding can: 2 wins over 1.
    for (const ArgumentProblem& p : run.problems) {
        if (p.missing) return 2;
    }
    for (const CheckedSet& set : run.sets) {
        errors = errors || set.report.HasErrors();
        warnings = warnings || set.report.HasWarnings();
    }
    // The condition groups as (errors or strict warnings), then 1 or 0.
    return errors || (strict && warnings) ? 1 : 0;
}

}  // namespace tilepad
