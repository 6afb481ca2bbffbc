// tilepad-check against the loader on arbitrary level file sets (split as in
// load_fuzz): the checker must say a set loads exactly when the loader loads
// it, report the loader's own failure, see in each file the very items
// ReadNumber reads with the same values, and point only at lines the files
// have. A file tilepad-merge takes as one the editor writes has no error,
// and a set without errors is three such files.
#include <cstdint>
#include <string>

#include "base/errors.h"
#include "files/files.h"
#include "files/number_conversion.h"
#include "level/level.h"
#include "level/level_file_set.h"
#include "tests/fuzz/fuzz_set.h"
#include "tools/check_level_set.h"
#include "tools/check_text.h"
#include "tools/level_merge.h"

namespace {

using namespace tilepad;
using fuzz::Fail;

constexpr int kChannel = 1;

struct ItemValue {
    std::int16_t value = 0;
    int error = 0;
    bool operator==(const ItemValue&) const = default;
};

template <typename Read>
ItemValue ValueOf(Read read) {
    try {
        return ItemValue{read(), 0};
    } catch (const ServiceError& e) {
        return ItemValue{0, e.Number()};
    }
}

// The file's items through the channels against the checker's division.
void CompareItems(const char* fileName, const std::string& bytes) {
    const FileText text = ScanFileText(bytes);
    OpenForInput(fileName, kChannel);
    for (std::size_t k = 0;; ++k) {
        const ItemValue read = ValueOf([] { return ReadNumber(kChannel); });
        if (read.error == err::InputPastEnd) {
            if (k != text.items.size()) Fail("the checker sees items past the loader's end of the file");
            break;
        }
        if (k >= text.items.size()) Fail("the loader reads an item the checker does not see");
        const ItemSpan& item = text.items[k];
        if (item.begin >= item.end || item.end > text.dataEnd) Fail("an item's bytes lie outside the data");
        if (k > 0 && item.begin != text.items[k - 1].end) Fail("items do not follow one another");
        if (!(ValueOf([&] { return NumberItemValue(item.text); }) == read)) {
            Fail("the checker's item text gives another value than the loader's read");
        }
    }
    CloseFile(kChannel);
}

// A finding's line must be a line of its file.
void CheckLines(const CheckFinding& finding, const SetReport& report, const fuzz::SetFiles& files) {
    for (int f = 0; f < 3; ++f) {
        if (finding.file != report.files[static_cast<std::size_t>(f)]) continue;
        if (finding.line == 0) continue;
        if (!files.parts[f]) Fail("a finding points into a missing file");
        const FileText text = ScanFileText(*files.parts[f]);
        if (finding.line < 1 || static_cast<std::size_t>(finding.line) > text.lineStarts.size()) {
            Fail("a finding points past the file's lines");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InScratchDirectory scratch;
    const fuzz::SetFiles files = fuzz::WriteSet(data, size);

    int loadError = 0;
    Level level;
    try {
        ReadLevelFileSet(level, fuzz::kSetName);
    } catch (const ServiceError& e) {
        loadError = e.Number();
    }

    const SetReport report = CheckLevelSet(fuzz::kSetName);
    if (report.Loaded() != (loadError == 0)) Fail("the checker and the loader disagree on whether the set loads");
    if (loadError != 0 && !report.failure->message.starts_with(ErrorMessage(loadError) + ":")) {
        Fail("the checker reports another failure than the loader's");
    }
    // What the loader cannot load is an error of the set.
    if (loadError != 0 && !report.HasErrors()) Fail("a set that does not load has no error");
    for (const CheckFinding& finding : report.findings) CheckLines(finding, report, files);
    if (report.failure) CheckLines(*report.failure, report, files);

    for (int f = 0; f < 3; ++f) {
        if (files.parts[f]) CompareItems(fuzz::kFileNames[f], *files.parts[f]);
    }

    // The checker's errors and the merge's idea of the editor's files agree.
    for (int f = 0; f < 3; ++f) {
        const bool editors = files.parts[f] &&
                             ParseLevelFile(static_cast<LevelFileKind>(f), *files.parts[f]).content.has_value();
        if (!report.HasErrors() && !editors) Fail("a set without errors holds a file the merge refuses");
        if (!editors) continue;
        for (const CheckFinding& finding : report.findings) {
            if (finding.severity == Severity::Error && finding.file == report.files[static_cast<std::size_t>(f)]) {
                Fail("the checker finds an error in a file the merge takes as the editor's");
            }
        }
    }
    return 0;
}
