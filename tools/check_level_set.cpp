/*
 * Finds what a level file set holds beyond the plain case by loading it with the editor's own
 * loader and listening to each value read. The files are then read again, as values and as raw
 * bytes, and the two are matched by position: the first recorded read belongs to the first item,
 * and so on, which gives a finding its line. Findings collect over the three files, are sorted,
 * and become the set's report; wrong line ends replace all other findings. The same report drives
 * the rewriting of line ends, and the command line at the end turns reports into text or JSON and
 * an exit status.
 */
#include "tools/check_level_set.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>
#include <source_location>

#include "base/errors.h"
#include "files/file_names.h"
#include "files/files.h"
#include "files/number_conversion.h"
#include "base/number_text.h"
#include "level/level.h"
#include "level/level_file_set.h"
#include "tools/check_text.h"
#include "base/option_table.h"

namespace tilepad {

namespace {

// The file numbers below index the extensions, the shown names and the recorder's logs alike. They
// must follow the order in which the load opens the files, since the recorder only counts the
// opens.
constexpr int kFiles = 3;
constexpr int kGroundFile = 0;
constexpr int kItemsFile = 1;
constexpr int kEnemiesFile = 2;
// The check's own reading of a file, after the load has closed its channels.
constexpr int kCountingChannel = 1;

// ---- what the load did -------------------------------------------------------

struct ReadRecord {
    // Says which fields count: column, value and row for Ground, kind and value for Count, kind,
    // value and item for Item. The rest keep their defaults.
    enum class What { Ground, Count, Item } what = What::Ground;
    int column = 0;
    std::int16_t value = 0;
    // The row the load made of a ground value: kNoGroundRead when it read no ground, 0 when the
    // ground falls outside the level.
    int row = 0;
    CellKind kind = Empty;
    ItemLanding item;
};

struct FileLog {
    // Stays false when the load stopped before this file or could not open it; such a file gets
    // only its line ends looked at.
    bool opened = false;
    std::vector<ReadRecord> reads;
};

// Sorts what the load reports into one log a file. A read goes to the file opened last, so the
// order of the calls is what ties a value to its file.
class Recorder : public LoadObserver {
public:
    std::array<FileLog, kFiles> files;
    // -1 until the first open, which lets LocateFailure tell that not even the ground file was
    // opened.
    int current = -1;

    // Counts up before indexing: the first open gives file 0, the third file 2.
    void FileOpened(std::string_view) override { files[static_cast<std::size_t>(++current)].opened = true; }
    // The load starts over, so what the broken-off attempt read is dropped. Without the reset,
    // values would be logged twice, and an open after three files would index past the array.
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
    // Needs an open before it: with current still at -1 the index would be far outside the array.
    void Add(const ReadRecord& r) { files[static_cast<std::size_t>(current)].reads.push_back(r); }
};

// A negative count calls for no positions. Without this, -3 cast to an unsigned size would become
// a huge number of expected values.
int Positions(int count) { return std::max(count, 0); }

// In the order read, so for the items file the present count comes first and the bonus present
// count second.
std::vector<std::int16_t> CountsOf(const FileLog& log) {
    std::vector<std::int16_t> counts;
    for (const ReadRecord& r : log.reads) {
        if (r.what == ReadRecord::What::Count) counts.push_back(r.value);
    }
    return counts;
}

// How many counts a file holds: two for items, one for enemies and none for ground, which is a
// plain list of columns.
std::size_t CountsIn(int file) { return file == kItemsFile ? 2 : file == kEnemiesFile ? 1 : 0; }

// Whether the load read all that the file's counts call for.
bool ReadsComplete(int file, const FileLog& log) {
    // An open that failed leaves no reads, and must not pass for a file that needed none.
    if (!log.opened) return false;
    if (file == kGroundFile) return log.reads.size() == kLevelColumns;
    const std::vector<std::int16_t> counts = CountsOf(log);
    if (counts.size() < CountsIn(file)) return false;
    // The counts are values themselves: an items file with counts 3 and 2 is complete after 2 + 3
    // + 2 = 7 reads.
    std::size_t wanted = counts.size();
    for (std::int16_t c : counts) wanted += static_cast<std::size_t>(Positions(c));
    return log.reads.size() == wanted;
}

// ---- what the files hold -------------------------------------------------------

struct ValueRead {
    // Stays 0 when error is set, so look at error first.
    std::int16_t value = 0;
    int error = 0;  // a conversion failure of this item
};

// The file's values as the editor's channels give them, until its end.
std::vector<ValueRead> ReadAllValues(const std::string& fileName) {
    std::vector<ValueRead> values;
    try {
        // A file that cannot be opened gives an empty list, not an error: the load's own failure
        // is reported elsewhere.
        OpenForInput(fileName, kCountingChannel);
    } catch (const ServiceError&) {
        return values;
    }
    // Left only by the break below, on an error that is not about converting an item, such as the
    // end of the file.
    while (true) {
        try {
            values.push_back(ValueRead{ReadNumber(kCountingChannel), 0});
        } catch (const ServiceError& e) {
            // A conversion failure uses up its item; the next one follows.
            if (e.Number() == err::Overflow || e.Number() == err::TypeMismatch) {
                // An unreadable item still takes a place in the list, or every later value would
                // be matched with the wrong item and line.
                values.push_back(ValueRead{0, e.Number()});
                continue;
            }
            break;
        }
    }
    // The channel is used again for the next file. An error in closing is ignored because the
    // values are already in hand.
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
    // The file's number and not its name, so that sorting puts the findings in the set's file
    // order.
    int file = 0;
    int line = 0;  // 0: the file as a whole
    std::string text;
};

// Which file and line last put an item in a grid cell, kept so that a later item landing there can
// say whose place it takes.
struct ItemOrigin {
    CellKind kind = Empty;
    int file = 0;
    int line = 0;
};

// What the line ends of a file are, when they are not all CR LF.
struct LineEnds {
    // The other two fields mean something only when this is true.
    bool wrong = false;
    int firstWrongLine = 0;
    std::string message;
};

// See docs/deliberate.md, T2.
// A line end other than CR LF misreads every value after it (a LF is no end
// of an item), so it is told once, as the cause, and not line by line.
LineEnds LineEndsOf(const FileText& text) {
    bool crlf = false, lf = false, cr = false;
    LineEnds ends;
    const std::string& b = text.bytes;
    // Stops at the end of the data: line ends after a 1Ah byte are not counted.
    for (std::size_t i = 0; i < text.dataEnd; ++i) {
        // Both bytes must lie before the end of the data; a CR that is its last byte counts as a
        // lone CR.
        if (b[i] == '\r' && i + 1 < text.dataEnd && b[i + 1] == '\n') {
            crlf = true;
            // Steps over the LF of the pair, which would otherwise be counted as a lone LF.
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
    // At least one kind is present here, as a wrong end was found. LF alone gives "LF", two kinds
    // give "a mix of CR LF and LF", all three "a mix of CR LF, LF and CR".
    std::string said = kinds.size() == 1 ? kinds[0] : "a mix of " + kinds[0];
    for (std::size_t k = 1; k < kinds.size(); ++k) said += (k + 1 == kinds.size() ? " and " : ", ") + kinds[k];
    ends.message = "line ends are " + said + "; the game reads CR LF";
    return ends;
}

// The check of one set, for a single Run: the recorder, the origins and the findings build up in
// its members and are not reset. The members that speak of lines rely on text_ holding the file
// now being checked.
class SetCheck {
public:
    SetCheck(const std::string& name, const std::array<std::string, 3>& shownFiles)
        : name_(name), shownFiles_(shownFiles) {
        for (int f = 0; f < kFiles; ++f) fileNames_[static_cast<std::size_t>(f)] = name + kLevelFileExtensions[static_cast<std::size_t>(f)];
    }

    // Loads first, then places a failure, then goes through the files, and shapes the report last.
    // The level itself is thrown away; what matters is what the recorder heard.
    SetReport Run() {
        Level level;
        try {
            ReadLevelFileSet(level, name_, &recorder_);
        } catch (const ServiceError& e) {
            failure_ = e.Number();
        }
        // Has to come before the files are checked, because CheckFile asks whether the failure
        // lies in its file.
        if (failure_ != 0) LocateFailure();
        for (int f = 0; f < kFiles; ++f) {
            if (Log(f).opened) {
                CheckFile(f);
            } else if (const std::optional<std::string> bytes = HostBytes(FileNameOf(f))) {
                // A file the failed load never reached may need --fix too.
                lineEnds_[static_cast<std::size_t>(f)] = LineEndsOf(ScanFileText(*bytes));
            }
        }
        SetReport report;
        // Wrong line ends misread all that follows, in the other files too
        // (items land on misread ground): their cause is the one finding.
        for (int f = 0; f < kFiles; ++f) {
            if (lineEnds_[static_cast<std::size_t>(f)].wrong) report.lineEndFiles.push_back(f);
        }
        // Everything found so far goes, in files with good line ends too, and one finding for each
        // affected file takes its place. The failure is kept apart and stays in the report.
        if (!report.lineEndFiles.empty()) {
            findings_.clear();
            for (int f : report.lineEndFiles) {
                const LineEnds& ends = lineEnds_[static_cast<std::size_t>(f)];
                Add(f, ends.firstWrongLine, ends.message);
            }
        }
        std::stable_sort(findings_.begin(), findings_.end(), [](const Finding& a, const Finding& b) {
            return a.file != b.file ? a.file < b.file : a.line < b.line;
        });
        report.files = shownFiles_;
        for (const Finding& f : findings_) report.findings.push_back(CheckFinding{ShownFile(f.file), f.line, f.text});
        if (failure_ != 0) report.failure = CheckFinding{ShownFile(failedFile_), failedLine_, ErrorMessage(failure_)};
        return report;
    }

private:
    const FileLog& Log(int file) const { return recorder_.files[static_cast<std::size_t>(file)]; }
    const std::string& FileNameOf(int file) const { return fileNames_[static_cast<std::size_t>(file)]; }

    const std::string& ShownFile(int file) const { return shownFiles_[static_cast<std::size_t>(file)]; }

    void Add(int file, int line, std::string text) { findings_.push_back(Finding{file, line, std::move(text)}); }

    // The file whose open or read failed: the last one opened, unless all it
    // calls for was read, in which case the next one's open failed.
    void LocateFailure() {
        // Three cases: nothing opened (-1) blames file 0; a last file with reads still due is
        // itself to blame; a last file read to its end puts the blame on the next one's open.
        const int last = recorder_.current;
        if (last >= 0 && !ReadsComplete(last, Log(last))) {
            failedFile_ = last;
            // The number of reads that succeeded is also the index of the one that did not: after
            // 5 good reads, value 5 failed, counted from 0.
            failedValue_ = static_cast<int>(Log(last).reads.size());
        } else {
            // The limit keeps the number valid for the name arrays even if the load failed after
            // the third file was read.
            failedFile_ = std::min(last + 1, kFiles - 1);
            failedValue_ = -1;
        }
    }

    // Reads the file twice, through a channel for its values and as bytes for its lines. text_ has
    // to be filled before the first LineOf, which looks items up in it.
    void CheckFile(int file) {
        const std::vector<ValueRead> values = ReadAllValues(FileNameOf(file));
        const std::optional<std::string> bytes = HostBytes(FileNameOf(file));
        text_ = ScanFileText(bytes.value_or(std::string()));
        lineEnds_[static_cast<std::size_t>(file)] = LineEndsOf(text_);
        const bool failedHere = failure_ != 0 && failedFile_ == file;
        if (failedHere && failedValue_ >= 0 && failure_ != err::InputPastEnd) failedLine_ = LineOf(static_cast<std::size_t>(failedValue_));

        const FileLog& log = Log(file);
        // Works on what the load really read, so a load that broke off is checked as far as it
        // came.
        for (std::size_t k = 0; k < log.reads.size(); ++k) CheckRead(file, LineOf(k), log.reads[k]);
        CheckCounts(file, values.size(), failedHere);
        if (bytes) CheckText(file, values, failedHere);
    }

    // The line of a value given its index from 0. An index with no item gives 0, so the finding
    // falls back to the file as a whole.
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
        // kNoGroundValue is the ordinary way to say a column has no ground and gets no finding;
        // other values that give none do.
        if (r.row == kNoGroundRead) {
            if (r.value != kNoGroundValue) Add(file, line, what + " is outside 1 to 199: the column has no ground");
        } else if (r.row == 0) {
            // Tested before the multiple of kRowPixels below, since a value read as row 0 leaves
            // the column without ground whatever its remainder.
            Add(file, line, what + " is read as row 0, outside the level: the column has no ground");
        } else if (r.value != r.row * kRowPixels) {
            Add(file, line, what + " is read as row " + std::to_string(r.row));
        }
    }

    // A count of exactly MaxItemsPerKind is plain; only a negative or a higher one is told.
    // Whether enough positions follow is left to CheckCounts.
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

    // One item can give several findings: an uneven position, where it came to stand, and what it
    // replaced.
    void CheckItem(int file, int line, const ItemLanding& item) {
        const std::string kind = KindWord(item.kind);
        const std::string column = std::to_string(item.column);
        if (!item.placed) {
            Add(file, line, "position " + std::to_string(item.x) + " is outside the level (column " + column +
                                "): the " + kind + " is left out");
            // Leaving here also keeps a column outside the level from being used as an index into
            // origins_ further down.
            return;
        }
        // The plain position is the exact left edge of the column; anything else in the same
        // column loads, but as that edge.
        if (item.x != item.column * kColumnPixels) {
            Add(file, line, "position " + std::to_string(item.x) + " is read as column " + column);
        }
        if (item.onFloor) {
            Add(file, line, kind + " in column " + column + " stands on the floor in row 12: the column has no ground");
        } else if (item.row == 0) {
            Add(file, line, kind + " in column " + column +
                                " is sent to row 0 by the ground in row 1: counted, never shown or saved");
        }
        // A reference, so the assignment at the end of the method records this item for the next
        // one that lands in the cell.
        ItemOrigin& cell = origins_[static_cast<std::size_t>(item.column)][static_cast<std::size_t>(item.row)];
        if (item.replaced != Empty) {
            std::string earlier = "the " + KindWord(item.replaced);
            // Names a line only if the recorded item is of the kind replaced; otherwise the kind
            // alone is told, as no known line put it there.
            if (cell.kind == item.replaced) earlier += " of " + ShownFile(cell.file) + " line " + std::to_string(cell.line);
            Add(file, line, kind + " in column " + column + ", row " + std::to_string(item.row) + " replaces " + earlier);
        }
        cell = ItemOrigin{item.kind, file, line};
    }

    // See docs/deliberate.md, C16.
    // Counts against the values that follow them, and values never read.
    void CheckCounts(int file, std::size_t valueCount, bool failedHere) {
        const FileLog& log = Log(file);
        if (file == kGroundFile) {
            // With 40 values the finding says that 2 values after the 38th are never read, and
            // points at the line of index 38, the 39th value.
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
        // The load stopped among the counts themselves, so there is nothing yet to compare the
        // positions with.
        if (counts.size() < CountsIn(file)) return;
        std::size_t called = 0;
        for (std::int16_t c : counts) called += static_cast<std::size_t>(Positions(c));
        // The counts come from the load and valueCount from the second reading. Should that have
        // found fewer values, the unsigned difference would wrap round, so it is held at 0.
        const std::size_t follow = valueCount >= counts.size() ? valueCount - counts.size() : 0;
        // Counts 3 and 1 followed by 5 positions: 4 are called for, 5 follow, and the finding goes
        // to the line of the first count.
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
        // Said only of a complete load, since one that broke off may have left values unread for
        // another reason. With counts 3 and 1, the first unread value has index 2 + 4 = 6.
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
        // The two readings may differ in length, and the loop indexes both lists.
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
            // The comparison is of bytes, not values: a line that gives the right number but lacks
            // the space before CR LF still gets a finding.
            const std::string expected = NumberText(values[k].value) + " \r\n";
            if (actual != expected) {
                Add(file, line, "text " + Quoted(actual) + " is read as " + std::to_string(values[k].value) +
                                    "; the editor writes " + Quoted(expected));
            }
        }
        // Bytes left between the last item and the end of the data, which belong to no value.
        if (text_.trailingBegin < text_.dataEnd) {
            Add(file, LineAt(text_, text_.trailingBegin),
                "text " + Quoted(text_.bytes.substr(text_.trailingBegin, text_.dataEnd - text_.trailingBegin)) +
                    " after the last value holds no value");
        }
        if (text_.dataEnd < text_.bytes.size()) {
            // Less one for the 1Ah byte itself: with 20 bytes and the data ending at 15, 4 bytes
            // come after it.
            const std::size_t after = text_.bytes.size() - text_.dataEnd - 1;
            Add(file, LineAt(text_, text_.dataEnd),
                "a 1Ah byte ends the data: it and the " + Counted(after, "byte", "bytes") + " after it are never read");
        }
    }

    std::string name_;
    std::array<std::string, kFiles> shownFiles_;
    std::array<std::string, kFiles> fileNames_;
    // Also filled for files the load never opened, as long as their bytes can be read.
    std::array<LineEnds, kFiles> lineEnds_{};
    Recorder recorder_;
    // The error number that ended the load; 0 means it went through, and then the three failed
    // members below say nothing.
    int failure_ = 0;
    int failedFile_ = 0;
    int failedValue_ = -1;  // the value whose read failed, or -1 (an open)
    int failedLine_ = 0;
    // Replaced for each file checked, so LineOf answers for the latest one only.
    FileText text_;
    // By column, then row. It lasts over all files, so an enemy can be told to replace a present
    // from the items file.
    std::array<std::array<ItemOrigin, kGridRows>, kGridColumns> origins_{};
    std::vector<Finding> findings_;
};

// ---- --fix -------------------------------------------------------------------

// The bytes with every line end before the end of the data made CR LF.
std::string WithCrLf(const FileText& text) {
    const std::string& b = text.bytes;
    std::string out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        // From the end of the data on, the bytes are copied as they are, in one piece.
        if (i >= text.dataEnd) {
            out += b.substr(i);
            break;
        }
        // The same test for a pair as in LineEndsOf, so a pair counted as right there stays one
        // line end here and is not doubled.
        if (b[i] == '\r' && i + 1 < text.dataEnd && b[i + 1] == '\n') {
            out += "\r\n";
            ++i;
        } else if (b[i] == '\r' || b[i] == '\n') {
            out += "\r\n";
        } else {
            out += b[i];
        }
    }
    return out;
}

// The values of bytes that are number lines as the editor writes them, and
// nothing else; otherwise the line of the first that is not.
struct NumberLines {
    // Complete only while otherLine is 0; otherwise it holds the values before the offending line.
    std::vector<std::int16_t> values;
    int otherLine = 0;
};

// Accepts an item only if writing its value again gives the same bytes. That is what lets
// FixLineEnds write from the values alone and change nothing but line ends.
NumberLines AsNumberLines(const std::string& bytes) {
    const FileText text = ScanFileText(bytes);
    NumberLines lines;
    std::string same;
    for (const ItemSpan& item : text.items) {
        try {
            const std::int16_t value = NumberItemValue(item.text);
            const std::string line = NumberText(value) + " \r\n";
            if (text.bytes.compare(item.begin, item.end - item.begin, line) != 0) {
                lines.otherLine = LineAt(text, item.begin);
                return lines;
            }
            lines.values.push_back(value);
        } catch (const ServiceError&) {
            // Text that does not convert to a number is treated like a line that is written
            // differently.
            lines.otherLine = LineAt(text, item.begin);
            return lines;
        }
    }
    // Measured against all the bytes and not the end of the data, so a 1Ah byte and its tail also
    // count as something else.
    if (text.trailingBegin < bytes.size()) lines.otherLine = LineAt(text, text.trailingBegin);
    return lines;
}

// ---- the command line -----------------------------------------------------------

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that a byte such as 0xE9 compares as 233 and not as a negative number, and
        // is written as its four-digit escape.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x80) {
            // Bytes of a file name that are not ASCII are shown as the
            // Latin-1 characters of their values: any byte gives valid JSON.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string JsonFinding(const CheckFinding& f) {
    return "{\"file\": " + JsonText(f.file) + ", \"line\": " + (f.line > 0 ? std::to_string(f.line) : "null") +
           ", \"message\": " + JsonText(f.message) + "}";
}

// The gravest answer first: a set that does not load is not also called "not as saved", and
// findings matter only once both tests are passed.
std::string Verdict(const SetReport& report) {
    if (!report.Loaded()) return "does not load";
    if (!report.LoadsAsSaved()) return "not as saved";
    return report.findings.empty() ? "clean" : "findings";
}

// What the command knows of one set. The initialiser in RunCheck depends on the order of these
// fields.
struct CheckedSet {
    SetReport report;
    std::vector<std::string> fixed;  // files --fix rewrote
    // Holds a value only when a rewrite was tried and refused; empty covers both done and never
    // asked.
    std::optional<CheckFinding> notFixed;
};

// The separator goes before each element except the first, so no list ends in a comma and an empty
// one is still valid JSON.
void WriteJson(const std::vector<CheckedSet>& sets, const std::vector<std::string>& problems, std::size_t withFindings,
               std::ostream& out) {
    out << "{\n  \"sets\": [";
    for (std::size_t s = 0; s < sets.size(); ++s) {
        const SetReport& r = sets[s].report;
        out << (s == 0 ? "\n" : ",\n") << "    {\"name\": " << JsonText(r.name) << ", \"files\": [";
        for (std::size_t f = 0; f < r.files.size(); ++f) out << (f == 0 ? "" : ", ") << JsonText(r.files[f]);
        out << "], \"verdict\": " << JsonText(Verdict(r)) << ",\n     \"findings\": [";
        for (std::size_t f = 0; f < r.findings.size(); ++f) {
            out << (f == 0 ? "\n       " : ",\n       ") << JsonFinding(r.findings[f]);
        }
        out << "],\n     \"failure\": " << (r.failure ? JsonFinding(*r.failure) : "null");
        out << ", \"fixed\": [";
        for (std::size_t f = 0; f < sets[s].fixed.size(); ++f) out << (f == 0 ? "" : ", ") << JsonText(sets[s].fixed[f]);
        out << "], \"not_fixed\": " << (sets[s].notFixed ? JsonFinding(*sets[s].notFixed) : "null") << "}";
    }
    out << "\n  ],\n  \"problems\": [";
    for (std::size_t p = 0; p < problems.size(); ++p) out << (p == 0 ? "" : ", ") << JsonText(problems[p]);
    out << "],\n  \"checked\": " << sets.size() << ", \"with_findings\": " << withFindings << "\n}\n";
}

// For 3 sets, 2 with findings, 1 of them not as saved and 1 rewritten: "3 sets checked, 2 with
// findings (1 does not load as saved), 1 fixed". The last two parts are left out when 0.
std::string Summary(std::size_t checked, std::size_t withFindings, std::size_t notAsSaved, std::size_t fixed) {
    std::string text = std::to_string(checked) + (checked == 1 ? " set" : " sets") + " checked, " +
                       std::to_string(withFindings) + " with findings";
    if (notAsSaved > 0) {
        text += " (" + std::to_string(notAsSaved) + (notAsSaved == 1 ? " does" : " do") + " not load as saved)";
    }
    if (fixed > 0) text += ", " + std::to_string(fixed) + " fixed";
    return text;
}

}  // namespace

// Gives "A.DAT:3: message", or "A.DAT: message" when the line is 0.
std::string FindingText(const CheckFinding& finding) {
    std::string text = finding.file;
    if (finding.line > 0) text += ":" + std::to_string(finding.line);
    return text + ": " + finding.message;
}

SetReport CheckLevelSet(const std::string& name) { return CheckLevelSet(SetRef{"", name, name}); }

SetReport CheckLevelSet(const SetRef& set) {
    // Looked up before the folder is entered, since the report of a folder that cannot be entered
    // needs these names too.
    const std::array<std::string, 3> shown = SetFilesOnDisk(set);
    InSetFolder in(set);
    if (!in.Ok()) {
        SetReport report;
        report.name = set.shown;
        report.files = shown;
        report.failure = CheckFinding{shown[0], 0, ErrorMessage(err::PathNotFound)};
        return report;
    }
    // The check reads the files again after the load: a save by another
    // program in between would make a set that was whole look broken.
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        const auto before = SetMarks(set.name);
        // A new SetCheck for each round, as one that has run still holds its reads and findings.
        SetReport report = SetCheck(set.name, shown).Run();
        report.name = set.shown;
        // Equal marks before and after mean that the load and the second reading saw the same
        // files. The time limit ends the loop for a set that keeps changing, and the last report
        // is then given as it is. The test follows the check, so at least one round is made.
        if (SetMarks(set.name) == before || std::chrono::steady_clock::now() - start >= kRereadTime) return report;
    }
}

// See docs/deliberate.md, T2.
std::optional<CheckFinding> FixLineEnds(const SetRef& set, const SetReport& report) {
    // Keeps the set's folder in force for the reads and writes below, which use names without a
    // folder.
    InSetFolder in(set);
    if (!in.Ok()) return CheckFinding{report.files[0], 0, "--fix: " + ErrorMessage(err::PathNotFound)};
    // Every file is made ready before any is written: the set is rewritten
    // whole or not at all.
    std::vector<std::pair<int, std::vector<std::int16_t>>> rewrites;
    for (int f : report.lineEndFiles) {
        const std::string fileName = set.name + kLevelFileExtensions[static_cast<std::size_t>(f)];
        const std::string& shown = report.files[static_cast<std::size_t>(f)];
        const std::optional<std::string> bytes = InputFileBytes(fileName);
        if (!bytes) return CheckFinding{shown, 0, "--fix: the file cannot be read; nothing was rewritten"};
        const FileText text = ScanFileText(*bytes);
        // Refused before the line ends are converted, because the values alone could not bring
        // back what follows the data.
        if (text.dataEnd < text.bytes.size()) {
            return CheckFinding{shown, LineAt(text, text.dataEnd),
                                "--fix rewrites only number lines, not a 1Ah byte and what follows it; nothing was rewritten"};
        }
        // Line ends are made right first and the result is then tested, so a line is refused only
        // for something other than its line end.
        const NumberLines lines = AsNumberLines(WithCrLf(text));
        if (lines.otherLine > 0) {
            return CheckFinding{shown, lines.otherLine,
                                "--fix rewrites only line ends, and this line is not one the editor writes even with "
                                "CR LF; nothing was rewritten"};
        }
        rewrites.emplace_back(f, lines.values);
    }
    int current = 0;
    try {
        for (const auto& [f, values] : rewrites) {
            current = f;
            // Ground, items and enemies get channels 1, 2 and 3, so no two files share one.
            const int channel = kCountingChannel + f;
            OpenForStagedOutput(set.name + kLevelFileExtensions[static_cast<std::size_t>(f)], channel);
            for (std::int16_t v : values) WriteNumberLine(channel, v);
            CloseFile(channel);
        }
        // Reached only when all files were written and closed without an error.
        CommitStagedOutputs();
    } catch (const ServiceError& e) {
        // Drops what was staged for the earlier files as well, which makes "nothing was rewritten"
        // true of the whole set.
        DiscardStagedOutputs();
        return CheckFinding{report.files[static_cast<std::size_t>(current)], 0,
                            "--fix: " + ErrorMessage(e.Number()) + "; nothing was rewritten"};
    }
    return std::nullopt;
}

int RunCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    bool quiet = false, json = false, fix = false, recursive = false, strict = false;
    const ToolCommandLine line{
        "tilepad-check",
        {"[OPTION]... SET|FILE|FOLDER..."},
        "Reads each level file set with the editor's own loading code and prints, as\n"
        "FILE:LINE: message, everything the load does beyond the plain case, then one\n"
        "summary line. SET is a level name (NAME for NAME.DAT, NAME.PNT, NAME.ENE), FILE\n"
        "any of a set's files (the set is checked once), FOLDER every set in it.",
        {
            {"--recursive", "-r", "", "with a FOLDER, the sets of its subfolders too", SetsFlag(recursive)},
            {"--json", "", "", "print one JSON document: per set its name, files, verdict, findings", SetsFlag(json)},
            {"--fix", "", "", "rewrite sets whose line ends are not CR LF with CR LF, nothing else", SetsFlag(fix)},
            {"--strict", "", "", "exit with 1 for any finding, not only for sets that do not load as saved",
             SetsFlag(strict)},
            {"--quiet", "", "", "print only the sets that do not load as saved, and the summary", SetsFlag(quiet)},
        },
        "A set loads as saved when the editor loads it and reads its lines as they stand\n"
        "(line ends CR LF); other findings tell what its load does beyond the plain case.\n"
        "Exit status: 0 when every set loads as saved (with --strict: and has no\n"
        "findings), 1 otherwise, 2 for a wrong call. The -- argument ends the options.",
    };
    std::vector<std::string> operands;
    if (auto code = ParseCommandLine(line, args, operands, out, err)) return *code;
    if (operands.empty()) return WrongCall(line, "no SET, FILE or FOLDER given", err);

    const SetArguments given = SetsOfArguments(operands, recursive);
    std::vector<CheckedSet> sets;
    std::size_t withFindings = 0, fixedSets = 0, notAsSaved = 0;
    // A set goes through check, rewrite and second check before the next begins, and the counts
    // below are taken from its final report.
    for (const SetRef& set : given.sets) {
        CheckedSet checked{CheckLevelSet(set), {}, std::nullopt};
        if (fix && !checked.report.lineEndFiles.empty()) {
            checked.notFixed = FixLineEnds(set, checked.report);
            if (!checked.notFixed) {
                // Reads the old report, so it has to come before the second check replaces it.
                for (int f : checked.report.lineEndFiles) checked.fixed.push_back(checked.report.files[static_cast<std::size_t>(f)]);
                checked.report = CheckLevelSet(set);
                ++fixedSets;
            }
        }
        const SetReport& report = checked.report;
        // Counted after a rewrite: a set whose only trouble was its line ends adds to the fixed
        // sets and not to those with findings.
        if (!report.Clean()) ++withFindings;
        if (!report.LoadsAsSaved()) ++notAsSaved;
        if (!json) {
            for (const std::string& file : checked.fixed) out << file << ": line ends rewritten as CR LF\n";
            if (checked.notFixed) out << FindingText(*checked.notFixed) << "\n";
            // With --quiet, findings are held back for sets that load as saved; a failure and the
            // notes on rewriting are printed regardless.
            if (!quiet || !report.LoadsAsSaved()) {
                for (const CheckFinding& f : report.findings) out << FindingText(f) << "\n";
            }
            if (report.failure) out << FindingText(*report.failure) << "\n";
        }
        // Comes last because report refers into checked, which is emptied by the move.
        sets.push_back(std::move(checked));
    }
    if (json) {
        WriteJson(sets, given.problems, withFindings, out);
    } else {
        for (const std::string& problem : given.problems) out << problem << "\n";
        out << Summary(sets.size(), withFindings, notAsSaved, fixedSets) << "\n";
    }
    out.flush();
    // See docs/deliberate.md, T3.
    const bool fails = notAsSaved > 0 || !given.problems.empty() || (strict && withFindings > 0);
    return fails ? 1 : 0;
}

}  // namespace tilepad
