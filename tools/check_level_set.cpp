#include "tools/check_level_set.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <ostream>
#include <source_location>

#include "base/errors.h"
#include "files/file_names.h"
#include "files/files.h"
#include "base/number_text.h"
#include "level/level.h"
#include "level/level_file_set.h"
#include "tools/check_text.h"

namespace tilepad {

namespace {

constexpr int kFiles = 3;
constexpr int kGroundFile = 0;
constexpr int kItemsFile = 1;
constexpr int kEnemiesFile = 2;
// The check's own reading of a file, after the load has closed its channels.
constexpr int kCountingChannel = 1;

// ---- what the load did -------------------------------------------------------

struct ReadRecord {
    enum class What { Ground, Count, Item } what = What::Ground;
    int column = 0;
    std::int16_t value = 0;
    int row = 0;
    CellKind kind = Empty;
    ItemLanding item;
};

struct FileLog {
    bool opened = false;
    std::vector<ReadRecord> reads;
};

class Recorder : public LoadObserver {
public:
    std::array<FileLog, kFiles> files;
    int current = -1;

    void FileOpened(std::string_view) override { files[static_cast<std::size_t>(++current)].opened = true; }
    void ReadAgain() override {
        files = {};
        current = -1;
    }
    void GroundRead(int column, std::int16_t value, int row) override {
        ReadRecord r;
        r.what = ReadRecord::What::Ground;
        r.column = column;
        r.value = value;
        r.row = row;
        Add(r);
    }
    void CountRead(CellKind kind, std::int16_t count) override {
        ReadRecord r;
        r.what = ReadRecord::What::Count;
        r.kind = kind;
        r.value = count;
        Add(r);
    }
    void ItemRead(const ItemLanding& item) override {
        ReadRecord r;
        r.what = ReadRecord::What::Item;
        r.kind = item.kind;
        r.value = item.x;
        r.item = item;
        Add(r);
    }

private:
    void Add(const ReadRecord& r) { files[static_cast<std::size_t>(current)].reads.push_back(r); }
};

int Positions(int count) { return std::max(count, 0); }

std::vector<std::int16_t> CountsOf(const FileLog& log) {
    std::vector<std::int16_t> counts;
    for (const ReadRecord& r : log.reads) {
        if (r.what == ReadRecord::What::Count) counts.push_back(r.value);
    }
    return counts;
}

std::size_t CountsIn(int file) { return file == kItemsFile ? 2 : file == kEnemiesFile ? 1 : 0; }

// Whether the load read all that the file's counts call for.
bool ReadsComplete(int file, const FileLog& log) {
    if (!log.opened) return false;
    if (file == kGroundFile) return log.reads.size() == kLevelColumns;
    const std::vector<std::int16_t> counts = CountsOf(log);
    if (counts.size() < CountsIn(file)) return false;
    std::size_t wanted = counts.size();
    for (std::int16_t c : counts) wanted += static_cast<std::size_t>(Positions(c));
    return log.reads.size() == wanted;
}

// ---- what the files hold -------------------------------------------------------

struct ValueRead {
    std::int16_t value = 0;
    int error = 0;  // a conversion failure of this item
};

// The file's values as the editor's channels give them, until its end.
std::vector<ValueRead> ReadAllValues(const std::string& fileName) {
    std::vector<ValueRead> values;
    try {
        OpenForInput(fileName, kCountingChannel);
    } catch (const ServiceError&) {
        return values;
    }
    while (true) {
        try {
            values.push_back(ValueRead{ReadNumber(kCountingChannel), 0});
        } catch (const ServiceError& e) {
            // A conversion failure uses up its item; the next one follows.
            if (e.Number() == err::Overflow || e.Number() == err::TypeMismatch) {
                values.push_back(ValueRead{0, e.Number()});
                continue;
            }
            break;
        }
    }
    try {
        CloseFile(kCountingChannel);
    } catch (const ServiceError&) {
    }
    return values;
}

// The bytes of the host file that the name rules give the name.
std::optional<std::string> HostBytes(const std::string& fileName) { return InputFileBytes(fileName); }

// ---- wording ---------------------------------------------------------------------

std::string KindWord(CellKind kind) {
    switch (kind) {
        case Present: return "present";
        case BonusPresent: return "bonus present";
        case Enemy: return "enemy";
        case Ground: return "ground";
        default: return "empty cell";
    }
}

std::string Counted(std::size_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Values(std::size_t n) { return Counted(n, "value", "values"); }

// ---- findings -------------------------------------------------------------------

struct Finding {
    int file = 0;
    int line = 0;  // 0: the file as a whole
    std::string text;
};

struct ItemOrigin {
    CellKind kind = Empty;
    int file = 0;
    int line = 0;
};

class SetCheck {
public:
    explicit SetCheck(const std::string& name) : name_(name) {
        for (int f = 0; f < kFiles; ++f) fileNames_[static_cast<std::size_t>(f)] = name + kLevelFileExtensions[static_cast<std::size_t>(f)];
    }

    SetReport Run() {
        Level level;
        try {
            ReadLevelFileSet(level, name_, &recorder_);
        } catch (const ServiceError& e) {
            failure_ = e.Number();
        }
        if (failure_ != 0) LocateFailure();
        for (int f = 0; f < kFiles; ++f) {
            if (Log(f).opened) CheckFile(f);
        }
        std::stable_sort(findings_.begin(), findings_.end(), [](const Finding& a, const Finding& b) {
            return a.file != b.file ? a.file < b.file : a.line < b.line;
        });
        SetReport report;
        for (const Finding& f : findings_) report.findings.push_back(Line(f.file, f.line, f.text));
        if (failure_ != 0) report.failure = Line(failedFile_, failedLine_, ErrorMessage(failure_));
        return report;
    }

private:
    const FileLog& Log(int file) const { return recorder_.files[static_cast<std::size_t>(file)]; }
    const std::string& FileNameOf(int file) const { return fileNames_[static_cast<std::size_t>(file)]; }

    std::string Line(int file, int line, const std::string& text) const {
        std::string out = name_ + ": " + FileNameOf(file);
        if (line > 0) out += " line " + std::to_string(line);
        return out + ": " + text;
    }

    void Add(int file, int line, std::string text) { findings_.push_back(Finding{file, line, std::move(text)}); }

    // The file whose open or read failed: the last one opened, unless all it
    // calls for was read, in which case the next one's open failed.
    void LocateFailure() {
        const int last = recorder_.current;
        if (last >= 0 && !ReadsComplete(last, Log(last))) {
            failedFile_ = last;
            failedValue_ = static_cast<int>(Log(last).reads.size());
        } else {
            failedFile_ = std::min(last + 1, kFiles - 1);
            failedValue_ = -1;
        }
    }

    void CheckFile(int file) {
        const std::vector<ValueRead> values = ReadAllValues(FileNameOf(file));
        const std::optional<std::string> bytes = HostBytes(FileNameOf(file));
        text_ = ScanFileText(bytes.value_or(std::string()));
        const bool failedHere = failure_ != 0 && failedFile_ == file;
        if (failedHere && failedValue_ >= 0 && failure_ != err::InputPastEnd) failedLine_ = LineOf(static_cast<std::size_t>(failedValue_));

        const FileLog& log = Log(file);
        for (std::size_t k = 0; k < log.reads.size(); ++k) CheckRead(file, LineOf(k), log.reads[k]);
        CheckCounts(file, values.size(), failedHere);
        if (bytes) CheckText(file, values, failedHere);
    }

    int LineOf(std::size_t value) const {
        return value < text_.items.size() ? LineAt(text_, text_.items[value].begin) : 0;
    }

    void CheckRead(int file, int line, const ReadRecord& r) {
        switch (r.what) {
            case ReadRecord::What::Ground: CheckGround(file, line, r); break;
            case ReadRecord::What::Count: CheckCount(file, line, r); break;
            case ReadRecord::What::Item: CheckItem(file, line, r.item); break;
        }
    }

    void CheckGround(int file, int line, const ReadRecord& r) {
        const std::string what = "ground value " + std::to_string(r.value) + " of column " + std::to_string(r.column);
        if (r.row == kNoGroundRead) {
            if (r.value != kNoGroundValue) Add(file, line, what + " is outside 1 to 199: the column has no ground");
        } else if (r.row == 0) {
            Add(file, line, what + " is read as row 0, outside the level: the column has no ground");
        } else if (r.value != r.row * kRowPixels) {
            Add(file, line, what + " is read as row " + std::to_string(r.row));
        }
    }

    void CheckCount(int file, int line, const ReadRecord& r) {
        const std::string kind = KindWord(r.kind);
        const std::string what = kind + " count " + std::to_string(r.value);
        if (r.value < 0) {
            Add(file, line, what + " is negative: no " + kind + " positions are read");
        } else if (r.value > MaxItemsPerKind) {
            Add(file, line, what + " is above " + std::to_string(MaxItemsPerKind) + ": placing a " + kind +
                                " is refused until it is below " + std::to_string(MaxItemsPerKind));
        }
    }

    void CheckItem(int file, int line, const ItemLanding& item) {
        const std::string kind = KindWord(item.kind);
        const std::string column = std::to_string(item.column);
        if (!item.placed) {
            Add(file, line, "position " + std::to_string(item.x) + " is outside the level (column " + column +
                                "): the " + kind + " is left out");
            return;
        }
        if (item.x != item.column * kColumnPixels) {
            Add(file, line, "position " + std::to_string(item.x) + " is read as column " + column);
        }
        if (item.onFloor) {
            Add(file, line, kind + " in column " + column + " stands on the floor in row 12: the column has no ground");
        } else if (item.row == 0) {
            Add(file, line, kind + " in column " + column +
                                " is sent to row 0 by the ground in row 1: counted, never shown or saved");
        }
        ItemOrigin& cell = origins_[static_cast<std::size_t>(item.column)][static_cast<std::size_t>(item.row)];
        if (item.replaced != Empty) {
            std::string earlier = "the " + KindWord(item.replaced);
            if (cell.kind == item.replaced) earlier += " of " + FileNameOf(cell.file) + " line " + std::to_string(cell.line);
            Add(file, line, kind + " in column " + column + ", row " + std::to_string(item.row) + " replaces " + earlier);
        }
        cell = ItemOrigin{item.kind, file, line};
    }

    // See docs/deliberate.md, C16.
    // Counts against the values that follow them, and values never read.
    void CheckCounts(int file, std::size_t valueCount, bool failedHere) {
        const FileLog& log = Log(file);
        if (file == kGroundFile) {
            if (valueCount > kLevelColumns && ReadsComplete(file, log)) {
                Add(file, LineOf(kLevelColumns),
                    Values(valueCount - kLevelColumns) + " after the 38th " + (valueCount - kLevelColumns == 1 ? "is" : "are") +
                        " never read");
            } else if (valueCount < kLevelColumns && failedHere && failure_ == err::InputPastEnd) {
                Add(file, 0, "holds " + Values(valueCount) + " for 38 columns");
            }
            return;
        }
        const std::vector<std::int16_t> counts = CountsOf(log);
        if (counts.size() < CountsIn(file)) return;
        std::size_t called = 0;
        for (std::int16_t c : counts) called += static_cast<std::size_t>(Positions(c));
        const std::size_t follow = valueCount >= counts.size() ? valueCount - counts.size() : 0;
        if (called != follow) {
            std::string what;
            if (file == kItemsFile) {
                what = "present count " + std::to_string(counts[0]) + " and bonus present count " +
                       std::to_string(counts[1]) + " call for ";
            } else {
                what = "enemy count " + std::to_string(counts[0]) + " calls for ";
            }
            Add(file, LineOf(0), what + Counted(called, "position", "positions") + ", " + std::to_string(follow) +
                                     (follow == 1 ? " follows" : " follow"));
        }
        if (follow > called && ReadsComplete(file, log)) {
            const std::size_t unread = follow - called;
            Add(file, LineOf(counts.size() + called),
                Values(unread) + " after the positions the counts call for " + (unread == 1 ? "is" : "are") +
                    " never read");
        }
    }

    // Every item's bytes against the number line the editor writes for its
    // value; what follows the last item and a 1Ah byte's tail.
    void CheckText(int file, const std::vector<ValueRead>& values, bool failedHere) {
        const std::size_t n = std::min(values.size(), text_.items.size());
        for (std::size_t k = 0; k < n; ++k) {
            if (failedHere && static_cast<int>(k) == failedValue_) continue;  // the failure line tells it
            const ItemSpan span = text_.items[k];
            const std::string actual = text_.bytes.substr(span.begin, span.end - span.begin);
            const int line = LineOf(k);
            if (values[k].error != 0) {
                Add(file, line, "text " + Quoted(actual) + " is not a 16-bit number: " + ErrorMessage(values[k].error));
                continue;
            }
            const std::string expected = NumberText(values[k].value) + " \r\n";
            if (actual != expected) {
                Add(file, line, "text " + Quoted(actual) + " is read as " + std::to_string(values[k].value) +
                                    "; the editor writes " + Quoted(expected));
            }
        }
        if (text_.trailingBegin < text_.dataEnd) {
            Add(file, LineAt(text_, text_.trailingBegin),
                "text " + Quoted(text_.bytes.substr(text_.trailingBegin, text_.dataEnd - text_.trailingBegin)) +
                    " after the last value holds no value");
        }
        if (text_.dataEnd < text_.bytes.size()) {
            const std::size_t after = text_.bytes.size() - text_.dataEnd - 1;
            Add(file, LineAt(text_, text_.dataEnd),
                "a 1Ah byte ends the data: it and the " + Counted(after, "byte", "bytes") + " after it are never read");
        }
    }

    std::string name_;
    std::array<std::string, kFiles> fileNames_;
    Recorder recorder_;
    int failure_ = 0;
    int failedFile_ = 0;
    int failedValue_ = -1;  // the value whose read failed, or -1 (an open)
    int failedLine_ = 0;
    FileText text_;
    std::array<std::array<ItemOrigin, kGridRows>, kGridColumns> origins_{};
    std::vector<Finding> findings_;
};

constexpr const char* kUsage = "usage: tilepad-check [--quiet] NAME...\n";

}  // namespace

SetReport CheckLevelSet(const std::string& name) {
    // The check reads the files again after the load: a save by another
    // program in between would make a set that was whole look broken.
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        const auto before = SetMarks(name);
        SetReport report = SetCheck(name).Run();
        if (SetMarks(name) == before || std::chrono::steady_clock::now() - start >= kRereadTime) return report;
    }
}

int RunCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    bool quiet = false;
    bool optionsEnded = false;
    std::vector<std::string> names;
    for (const std::string& arg : args) {
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            out << kUsage;
            return 0;
        } else if (!optionsEnded && arg == "--quiet") {
            quiet = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            err << "tilepad-check: unknown option " << arg << "\n" << kUsage;
            return 2;
        } else {
            names.push_back(arg);
        }
    }
    if (names.empty()) {
        err << kUsage;
        return 2;
    }
    int status = 0;
    for (const std::string& name : names) {
        const SetReport report = CheckLevelSet(name);
        if (!quiet) {
            for (const std::string& line : report.findings) out << line << "\n";
        }
        if (!report.Loaded()) {
            out << report.failure << "\n";
            status = 1;
        }
    }
    out.flush();
    return status;
}

}  // namespace tilepad
