/*
 * Rewrites the files with wrong line ends in two passes, so that a set is not left half changed.
 * The first pass reads and parses the listed files and gives up at the first one that holds more
 * than number lines. The second writes the parsed values to staged outputs, which are committed
 * together once all are closed. A refusal comes back as a note; an empty result means the rewrite
 * is done.
 */
#include "tools/check_fix.h"

#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "files/files.h"
#include "level/level_file_set.h"
#include "tools/check_text.h"

namespace tilepad {

namespace {

// The rewrite's own channels, one a file, as a save uses them.
constexpr int kFirstChannel = 1;

CheckFinding NotFixed(const std::string& file, int line, const std::string& why) {
    return CheckFinding{file, line, Severity::Note, why};
}

}  // namespace

// See docs/deliberate.md, T2.
std::optional<CheckFinding> FixLineEnds(const SetRef& set, const SetReport& report) {
    // Must live until the end of the function: the file names built below carry no folder.
    InSetFolder in(set);
    if (!in.Ok()) return NotFixed(report.files[0], 0, "--fix: " + ErrorMessage(err::PathNotFound) + "; nothing was rewritten");
    // Every file is made ready before any is written: the set is rewritten
    // whole or not at all.
    std::vector<std::pair<int, std::vector<std::int16_t>>> rewrites;
    for (int f : report.lineEndFiles) {
        const std::string fileName = set.name + kLevelFileExtensions[static_cast<std::size_t>(f)];
        const std::string& shown = report.files[static_cast<std::size_t>(f)];
        const std::optional<std::string> bytes = InputFileBytes(fileName);
        if (!bytes) return NotFixed(shown, 0, "--fix: the file cannot be read; nothing was rewritten");
        const FileText text = ScanFileText(*bytes);
        // Data that ends before the bytes do has a 1Ah byte there; writing back only values would
        // lose that byte and its tail.
        if (text.dataEnd < text.bytes.size()) {
            return NotFixed(shown, LineAt(text, text.dataEnd),
                            "--fix rewrites only number lines, not a 1Ah byte and what follows it; nothing was rewritten");
        }
        const NumberLines lines = AsNumberLines(WithCrLf(text));
        if (lines.otherLine > 0) {
            return NotFixed(shown, lines.otherLine,
                            "--fix rewrites only line ends, and this line is not one the editor writes even with "
                            "CR LF; nothing was rewritten");
        }
        rewrites.emplace_back(f, lines.values);
    }
    // Names the file for the error message; if the commit itself throws, it still holds the last
    // file written.
    int current = 0;
    try {
        for (const auto& [f, values] : rewrites) {
            current = f;
            const int channel = kFirstChannel + f;
            OpenForStagedOutput(set.name + kLevelFileExtensions[static_cast<std::size_t>(f)], channel);
            for (std::int16_t v : values) WriteNumberLine(channel, v);
            CloseFile(channel);
        }
        // Comes after the loop, so an error in a later file finds the earlier ones still staged
        // and the catch can drop them all.
        CommitStagedOutputs();
    } catch (const ServiceError& e) {
        DiscardStagedOutputs();
        return NotFixed(report.files[static_cast<std::size_t>(current)], 0,
                        "--fix: " + ErrorMessage(e.Number()) + "; nothing was rewritten");
    }
    return std::nullopt;
}

}  // namespace tilepad
