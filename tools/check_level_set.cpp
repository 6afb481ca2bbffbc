#include "tools/check_level_set.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>

#include "base/errors.h"
#include "files/files.h"
#include "files/number_conversion.h"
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

// What the editor writes, said after a value it never writes.
constexpr const char* kGroundRange = "; the editor writes a row times 16 (16 to 192), or 4080 for no ground";
constexpr const char* kPositionRange = "; the editor writes a column times 8 (8 to 304)";
constexpr const char* kNotLoaded = "; the editor does not load this set";

struct Finding {
    int file = 0;
    int line = 0;  // 0: the file as a whole
    Severity severity = Severity::Error;
    std::string text;
    // Where it sorts: a note sorts with the finding it belongs to.
    int sortFile = 0;
    int sortLine = 0;
};

struct ItemOrigin {
    CellKind kind = Empty;
    int file = 0;
    int line = 0;
};

// What the line ends of a file are, when they are not all CR LF.
struct LineEnds {
    bool wrong = false;
    int firstWrongLine = 0;
    std::string said;  // "LF", "a mix of CR LF and LF"
};

// See docs/deliberate.md, T2.
// A line end other than CR LF misreads every value after it (a LF is no end
// of an item), so it is told once, as the cause, and not line by line.
LineEnds LineEndsOf(const FileText& text) {
    bool crlf = false, lf = false, cr = false;
    LineEnds ends;
    const std::string& b = text.bytes;
    for (std::size_t i = 0; i < text.dataEnd; ++i) {
        if (b[i] == '\r' && i + 1 < text.dataEnd && b[i + 1] == '\n') {
            crlf = true;
            ++i;
            continue;
        }
        if (b[i] != '\r' && b[i] != '\n') continue;
        (b[i] == '\n' ? lf : cr) = true;
        if (!ends.wrong) ends.firstWrongLine = LineAt(text, i);
        ends.wrong = true;
    }
    if (!ends.wrong) return ends;
    std::vector<std::string> kinds;
    if (crlf) kinds.push_back("CR LF");
    if (lf) kinds.push_back("LF");
    if (cr) kinds.push_back("CR");
    ends.said = kinds.size() == 1 ? kinds[0] : "a mix of " + kinds[0];
    for (std::size_t k = 1; k < kinds.size(); ++k) ends.said += (k + 1 == kinds.size() ? " and " : ", ") + kinds[k];
    return ends;
}

// The one finding of a file that is no text of numbers at all, or whose line
// ends are not CR LF: the cause of all else its load misreads.
struct FileCause {
    bool any = false;
    int line = 0;
    std::string message;
};

// See docs/deliberate.md, T10.
FileCause CauseIn(const FileText& text) {
    FileCause cause;
    const std::size_t odd = FirstNonTextByte(text);
    if (odd != std::string::npos) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(text.bytes[odd]));
        cause = FileCause{true, LineAt(text, odd),
                          std::string("byte ") + hex +
                              " is no text: this is not a level file, which holds number lines such as \" 16 \\r\\n\""};
        return cause;
    }
    const LineEnds ends = LineEndsOf(text);
    if (!ends.wrong) return cause;
    const NumberLines asCrLf = AsNumberLines(WithCrLf(text));
    if (asCrLf.otherLine == 0 && text.dataEnd == text.bytes.size()) {
        return FileCause{true, ends.firstWrongLine,
                         "line ends are " + ends.said + "; the editor writes CR LF (tilepad-check --fix rewrites them)"};
    }
    const int other = asCrLf.otherLine != 0 ? asCrLf.otherLine : LineAt(text, text.dataEnd);
    return FileCause{true, ends.firstWrongLine,
                     "line ends are " + ends.said + ", and line " + std::to_string(other) +
                         " is no number line the editor writes even with CR LF: this is not a level file the editor "
                         "writes (--fix mends only line ends)"};
}

std::string FileWord(int file) {
    return file == kGroundFile ? "ground file" : file == kItemsFile ? "items file" : "enemies file";
}

// The number of characters of a name (a UTF-8 sequence is one).
std::size_t Characters(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// See docs/deliberate.md, T11.
// Why the name rules refuse a set's name, in the words of the 8.3 rule.
std::string NameRule(const std::string& setName) {
    const std::size_t cut = setName.find_last_of("/\\:");
    const std::string last = cut == std::string::npos ? setName : setName.substr(cut + 1);
    const std::string rule = "a level name is 1 to 8 characters without a dot, to which the editor adds .DAT, .PNT "
                             "and .ENE (8.3 names)";
    if (last.empty()) return rule + "; the name is empty";
    if (last.find('.') != std::string::npos) return rule + "; " + last + " has a dot";
    if (Characters(last) > 8) return rule + "; " + last + " has " + std::to_string(Characters(last));
    for (char c : last) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || std::string_view("\"+,:;<=>[]|*?").find(c) != std::string_view::npos) {
            return rule + ", none of \" + , : ; < = > [ ] | * ? and no control character; " + last + " has " +
                   (u < 0x20 ? std::string("a control character") : std::string(1, c));
        }
    }
    return rule + "; the folders in front of it must be such names too";
}

class SetCheck {
public:
    SetCheck(const std::string& name, const std::array<std::string, 3>& shownFiles)
        : name_(name), shownFiles_(shownFiles) {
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
        SetReport report;
        std::array<FileCause, kFiles> causes{};
        for (int f = 0; f < kFiles; ++f) {
            std::optional<std::string> bytes;
            if (Log(f).opened) {
                bytes = CheckFile(f);
            } else {
                // A file the failed load never reached may need --fix too.
                bytes = HostBytes(FileNameOf(f));
            }
            if (!bytes) continue;
            const FileText text = ScanFileText(*bytes);
            causes[static_cast<std::size_t>(f)] = CauseIn(text);
            if (LineEndsOf(text).wrong) report.lineEndFiles.push_back(f);
        }
        // Such a file misreads all that follows, in the other files too
        // (items land on misread ground): its cause is the one finding.
        if (std::any_of(causes.begin(), causes.end(), [](const FileCause& c) { return c.any; })) {
            findings_.clear();
            for (int f = 0; f < kFiles; ++f) {
                const FileCause& cause = causes[static_cast<std::size_t>(f)];
                if (cause.any) Add(f, cause.line, Severity::Error, cause.message);
            }
        }
        std::stable_sort(findings_.begin(), findings_.end(), [](const Finding& a, const Finding& b) {
            return a.sortFile != b.sortFile ? a.sortFile < b.sortFile : a.sortLine < b.sortLine;
        });
        report.files = shownFiles_;
        for (const Finding& f : findings_) report.findings.push_back(CheckFinding{ShownFile(f.file), f.line, f.severity, f.text});
        if (failure_ != 0) {
            report.failure = CheckFinding{ShownFile(failedFile_), failedLine_, Severity::Error, FailureMessage()};
        }
        return report;
    }

private:
    const FileLog& Log(int file) const { return recorder_.files[static_cast<std::size_t>(file)]; }
    const std::string& FileNameOf(int file) const { return fileNames_[static_cast<std::size_t>(file)]; }

    const std::string& ShownFile(int file) const { return shownFiles_[static_cast<std::size_t>(file)]; }

    void Add(int file, int line, Severity severity, std::string text) {
        findings_.push_back(Finding{file, line, severity, std::move(text), file, line});
    }
    void Error(int file, int line, std::string text) { Add(file, line, Severity::Error, std::move(text)); }
    void Warning(int file, int line, std::string text) { Add(file, line, Severity::Warning, std::move(text)); }
    // A note of the finding added last, at another place.
    void Note(int file, int line, std::string text) {
        const Finding& of = findings_.back();
        findings_.push_back(Finding{file, line, Severity::Note, std::move(text), of.sortFile, of.sortLine});
    }

    // The editor's message first, then what it means here and that the set
    // does not load.
    std::string FailureMessage() const {
        const std::string message = ErrorMessage(failure_);
        const std::string file = FileWord(failedFile_);
        switch (failure_) {
            case err::FileNotFound: return message + ": the set's " + file + " is missing" + kNotLoaded;
            case err::BadFileName: return message + ": " + NameRule(name_) + kNotLoaded;
            case err::PathNotFound:
                return message + ": a folder of the name does not exist, or a link on the way leads nowhere" + kNotLoaded;
            case err::PathFileAccessError:
                return message + ": the " + file + " cannot be read as a file (a folder, a FIFO, a device, or no rights)" +
                       kNotLoaded;
            case err::InputPastEnd:
                if (failedFileItems_ == 0) return message + ": the " + file + " is empty, or holds only blanks" + kNotLoaded;
                return message + ": the " + file + " holds fewer values than " +
                       (failedFile_ == kGroundFile ? "its 38 columns" : "its counts call for") + kNotLoaded;
            case err::Overflow:
                return message + ": " + Quoted(failedItem_) + " is outside -32768 to 32767, the range of a 16-bit number" +
                       kNotLoaded;
            case err::TypeMismatch:
                return message + ": " + Quoted(failedItem_) + " ends in a type mark that does not fit its number" +
                       kNotLoaded;
            default: return message + kNotLoaded;
        }
    }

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

    // Checks a file the load opened; gives its bytes.
    std::optional<std::string> CheckFile(int file) {
        const std::vector<ValueRead> values = ReadAllValues(FileNameOf(file));
        const std::optional<std::string> bytes = HostBytes(FileNameOf(file));
        text_ = ScanFileText(bytes.value_or(std::string()));
        const bool failedHere = failure_ != 0 && failedFile_ == file;
        if (failedHere) failedFileItems_ = text_.items.size();
        if (failedHere && failedValue_ >= 0 && failure_ != err::InputPastEnd) {
            failedLine_ = LineOf(static_cast<std::size_t>(failedValue_));
            if (static_cast<std::size_t>(failedValue_) < text_.items.size()) {
                failedItem_ = text_.items[static_cast<std::size_t>(failedValue_)].text;
            }
        }

        const FileLog& log = Log(file);
        for (std::size_t k = 0; k < log.reads.size(); ++k) CheckRead(file, LineOf(k), log.reads[k]);
        CheckCounts(file, values.size(), failedHere);
        if (bytes) CheckText(file, values, failedHere);
        return bytes;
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

    // See docs/deliberate.md, T10.
    void CheckGround(int file, int line, const ReadRecord& r) {
        const std::string what = "ground value " + std::to_string(r.value) + " of column " + std::to_string(r.column);
        if (r.row == kNoGroundRead) {
            if (r.value != kNoGroundValue) Error(file, line, what + " is outside 1 to 199: the column has no ground" + kGroundRange);
        } else if (r.row == 0) {
            Error(file, line, what + " is read as row 0, outside the level: the column has no ground" + kGroundRange);
        } else if (r.value != r.row * kRowPixels) {
            Error(file, line, what + " is read as row " + std::to_string(r.row) + kGroundRange);
        }
    }

    void CheckCount(int file, int line, const ReadRecord& r) {
        const std::string kind = KindWord(r.kind);
        const std::string what = kind + " count " + std::to_string(r.value);
        if (r.value < 0) {
            Error(file, line, what + " is negative: no " + kind + " positions are read; the editor writes the number of "
                              "its position lines");
        } else if (r.value > MaxItemsPerKind) {
            Warning(file, line, what + " is above " + std::to_string(MaxItemsPerKind) + ": placing a " + kind +
                                    " is refused until it is below " + std::to_string(MaxItemsPerKind) + "; remove " +
                                    std::to_string(r.value - MaxItemsPerKind) + " to keep to the editor's limit");
        }
    }

    void CheckItem(int file, int line, const ItemLanding& item) {
        const std::string kind = KindWord(item.kind);
        const std::string column = std::to_string(item.column);
        if (!item.placed) {
            Error(file, line, "position " + std::to_string(item.x) + " is outside the level (column " + column +
                                  "): the " + kind + " is left out" + kPositionRange);
            return;
        }
        if (item.x != item.column * kColumnPixels) {
            Error(file, line, "position " + std::to_string(item.x) + " is read as column " + column + kPositionRange);
        }
        int& last = lastColumn_[item.kind == Present ? 0 : item.kind == BonusPresent ? 1 : 2];
        if (item.column < last) {
            Error(file, line, kind + " in column " + column + " follows one in column " + std::to_string(last) +
                                  "; the editor writes positions in ascending column order");
        }
        last = std::max(last, item.column);
        if (item.onFloor) {
            Warning(file, line, kind + " in column " + column +
                                    " stands on the floor in row 12: the column has no ground; place ground under it");
        } else if (item.row == 0) {
            Warning(file, line, kind + " in column " + column +
                                    " is sent to row 0 by the ground in row 1: counted, never shown or saved; move the "
                                    "ground of column " + column + " lower");
        }
        ItemOrigin& cell = origins_[static_cast<std::size_t>(item.column)][static_cast<std::size_t>(item.row)];
        if (item.replaced != Empty) {
            const bool known = cell.kind == item.replaced;
            std::string earlier = "the " + KindWord(item.replaced);
            if (known) earlier += " of " + ShownFile(cell.file) + " line " + std::to_string(cell.line);
            const std::string what = kind + " in column " + column + ", row " + std::to_string(item.row) + " replaces " + earlier;
            // One kind twice in a column is never written: a column gives
            // one position line of a kind.
            if (item.replaced == item.kind) {
                Error(file, line, what + "; the editor writes one position line a column");
            } else {
                Warning(file, line, what + ": they load into one cell; move one of them to another column");
            }
            if (known) Note(cell.file, cell.line, "the " + KindWord(item.replaced) + " it replaces was read here");
        }
        cell = ItemOrigin{item.kind, file, line};
    }

    // See docs/deliberate.md, C16.
    // Counts against the values that follow them, and values never read.
    void CheckCounts(int file, std::size_t valueCount, bool failedHere) {
        const FileLog& log = Log(file);
        if (file == kGroundFile) {
            if (valueCount > kLevelColumns && ReadsComplete(file, log)) {
                Error(file, LineOf(kLevelColumns),
                      Values(valueCount - kLevelColumns) + " after the 38th " + (valueCount - kLevelColumns == 1 ? "is" : "are") +
                          " never read; the editor writes 38, one a column");
            } else if (valueCount < kLevelColumns && failedHere && failure_ == err::InputPastEnd) {
                Error(file, 0, "holds " + Values(valueCount) + " for 38 columns; the editor writes 38, one a column");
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
            Error(file, LineOf(0), what + Counted(called, "position", "positions") + ", " + std::to_string(follow) +
                                       (follow == 1 ? " follows" : " follow") +
                                       "; the editor writes counts that match their position lines");
        }
        if (follow > called && ReadsComplete(file, log)) {
            const std::size_t unread = follow - called;
            Error(file, LineOf(counts.size() + called),
                  Values(unread) + " after the positions the counts call for " + (unread == 1 ? "is" : "are") +
                      " never read; correct the counts or remove " + (unread == 1 ? "it" : "them"));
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
                Error(file, line, "text " + Quoted(actual) + " is not a 16-bit number: " + ErrorMessage(values[k].error) +
                                      " (-32768 to 32767)");
                continue;
            }
            const std::string expected = NumberText(values[k].value) + " \r\n";
            if (actual == expected) continue;
            if (span.text.find_first_of("0123456789") == std::string::npos) {
                Error(file, line, "text " + Quoted(actual) + " is no number: it is read as " +
                                      std::to_string(values[k].value) + "; the editor writes number lines such as \" 16 \\r\\n\"");
            } else {
                Error(file, line, "text " + Quoted(actual) + " is read as " + std::to_string(values[k].value) +
                                      "; the editor writes " + Quoted(expected));
            }
        }
        if (text_.trailingBegin < text_.dataEnd) {
            Error(file, LineAt(text_, text_.trailingBegin),
                  "text " + Quoted(text_.bytes.substr(text_.trailingBegin, text_.dataEnd - text_.trailingBegin)) +
                      " after the last value holds no value; the editor writes nothing after the last number line");
        }
        if (text_.dataEnd < text_.bytes.size()) {
            const std::size_t after = text_.bytes.size() - text_.dataEnd - 1;
            Error(file, LineAt(text_, text_.dataEnd),
                  "a 1Ah byte ends the data: it and the " + Counted(after, "byte", "bytes") +
                      " after it are never read; the editor writes no 1Ah byte");
        }
    }

    std::string name_;
    std::array<std::string, kFiles> shownFiles_;
    std::array<std::string, kFiles> fileNames_;
    Recorder recorder_;
    int failure_ = 0;
    int failedFile_ = 0;
    int failedValue_ = -1;  // the value whose read failed, or -1 (an open)
    int failedLine_ = 0;
    std::string failedItem_;
    std::size_t failedFileItems_ = 0;  // the items of the file that failed
    FileText text_;
    std::array<std::array<ItemOrigin, kGridRows>, kGridColumns> origins_{};
    std::array<int, 3> lastColumn_{};  // of the presents, bonus presents, enemies so far
    std::vector<Finding> findings_;
};

}  // namespace

SetReport CheckLevelSet(const std::string& name) { return CheckLevelSet(SetRef{"", name, name}); }

SetReport CheckLevelSet(const SetRef& set) {
    const std::array<std::string, 3> shown = SetFilesOnDisk(set);
    InSetFolder in(set);
    if (!in.Ok()) {
        SetReport report;
        report.name = set.shown;
        report.files = shown;
        report.failure = CheckFinding{shown[0], 0, Severity::Error,
                                      ErrorMessage(err::PathNotFound) + ": the set's folder cannot be entered" + kNotLoaded};
        return report;
    }
    // The check reads the files again after the load: a save by another
    // program in between would make a set that was whole look broken.
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        const auto before = SetMarks(set.name);
        SetReport report = SetCheck(set.name, shown).Run();
        report.name = set.shown;
        if (SetMarks(set.name) == before || std::chrono::steady_clock::now() - start >= kRereadTime) return report;
    }
}

}  // namespace tilepad
