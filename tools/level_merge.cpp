/*
 * Reads the three sides of a merge, merges them by level columns and turns the result back into
 * file bytes. MergeLevelFileBytes has ParseLevelFile check the text of each side and then its
 * numbers, and goes on to MergeLevelFiles only when the three parsed. A parse reports trouble as a
 * fault text, a merge as a list of conflicts, and neither hands out content along with them.
 * EditorBytesOf is a separate last step for the caller, which saves the merged content through
 * WriteLevelFileSet in a temporary folder.
 */
#include "tools/level_merge.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "base/number_text.h"
#include "level/level_file_set.h"
#include "tools/check_text.h"
#include "tools/set_arguments.h"

namespace tilepad {

namespace fs = std::filesystem;

namespace {

std::string LineText(int line) { return "line " + std::to_string(line) + ": "; }

// The value of a line as the editor writes it (without its CR LF), or none.
std::optional<int> NumberLineValue(std::string_view line) {
    // The shortest line is a minus sign or blank, one digit and the closing blank, so three
    // characters.
    if (line.size() < 3 || (line[0] != ' ' && line[0] != '-') || line.back() != ' ') return std::nullopt;
    const std::string_view digits = line.substr(1, line.size() - 2);
    // Five digits hold the longest 16-bit value and keep the sum below within 99999, far from an
    // int's limit.
    if (digits.size() > 5) return std::nullopt;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (line[0] == '-') value = -value;
    if (value < -32768 || value > 32767) return std::nullopt;
    // Leading zeros and "-0" are not the editor's number text.
    if (NumberText(value) + " " != line) return std::nullopt;
    return value;
}

struct Lines {
    std::vector<int> values;
    std::string fault;
};

// The file as CR LF number lines, each value a 16-bit integer.
Lines NumberLinesOf(std::string_view bytes) {
    Lines lines;
    if (bytes.empty()) {
        lines.fault = "the file is empty";
        return lines;
    }
    int line = 1;
    // This first pass settles the bytes and line ends before a value is read: once it and the
    // check after it are through, CR and LF occur only as pairs and the text ends with one, which
    // the second pass relies on.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            ++i;
            ++line;
            continue;
        }
        if (c == '\n' || c == '\r') {
            lines.fault = LineText(line) + "line ends are " + (c == '\n' ? "LF" : "CR") +
                          "; the editor writes CR LF (tilepad-check --fix rewrites them)";
            return lines;
        }
        if (c < 0x20 || c > 0x7E) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", c);
            lines.fault = LineText(line) + "byte " + hex + " is no text of a level file";
            return lines;
        }
    }
    if (bytes.size() < 2 || bytes.substr(bytes.size() - 2) != "\r\n") {
        lines.fault = LineText(line) + "the last line has no line end; the editor ends every line with CR LF";
        return lines;
    }
    line = 1;
    for (std::size_t begin = 0; begin < bytes.size(); ++line) {
        // find cannot fail here, because the text is known to end with CR LF. An empty line gives
        // empty text, which NumberLineValue turns down.
        const std::size_t end = bytes.find("\r\n", begin);
        const std::string_view text = bytes.substr(begin, end - begin);
        const std::optional<int> value = NumberLineValue(text);
        if (!value) {
            lines.fault = LineText(line) + "text " + Quoted(text) + " is no number line the editor writes (such as \" 16 \")";
            return lines;
        }
        lines.values.push_back(*value);
        begin = end + 2;
    }
    return lines;
}

std::string Plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

const char* KindName(LevelFileKind file, std::size_t k) {
    if (file == LevelFileKind::Enemies) return "enemy";
    return k == 0 ? "present" : "bonus present";
}

const char* KindsName(LevelFileKind file, std::size_t k) {
    if (file == LevelFileKind::Enemies) return "enemies";
    return k == 0 ? "presents" : "bonus presents";
}

std::size_t KindsIn(LevelFileKind file) { return file == LevelFileKind::Items ? 2 : 1; }

ParsedLevelFile Fault(std::string fault) { return ParsedLevelFile{std::nullopt, std::move(fault)}; }

ParsedLevelFile ParseGround(const std::vector<int>& values) {
    if (values.size() != static_cast<std::size_t>(kLevelColumns)) {
        return Fault("the ground file holds " + Plural(values.size(), "line", "lines") +
                     "; the editor writes 38, one a column");
    }
    LevelFileContent content = EmptyLevelFile(LevelFileKind::Ground);
    for (int c = 1; c <= kLevelColumns; ++c) {
        const int v = values[static_cast<std::size_t>(c - 1)];
        // Must come before the row check: 4080 is 255 times 16 and would be refused as a row
        // beyond the last. The column keeps the 0 that means no ground.
        if (v == kNoGroundValue) continue;
        // With 16 pixels a row, 32 gives row 2, 40 fails the remainder, and 0 and 208 give rows 0
        // and 13, outside 1 to 12.
        if (v % kRowPixels != 0 || v / kRowPixels < 1 || v / kRowPixels > kLevelRows) {
            return Fault(LineText(c) + "ground value " + std::to_string(v) + " of column " + std::to_string(c) +
                         " is not one the editor writes (a row times 16, 16 to 192, or 4080 for no ground)");
        }
        content.ground[static_cast<std::size_t>(c - 1)] = v / kRowPixels;
    }
    return ParsedLevelFile{content, ""};
}

ParsedLevelFile ParseItems(LevelFileKind file, const std::vector<int>& values) {
    const std::size_t kinds = KindsIn(file);
    if (values.size() < kinds) {
        return Fault("the file holds " + Plural(values.size(), "line", "lines") + "; its count" +
                     (kinds == 1 ? " takes the first line" : "s take the first two"));
    }
    // Sum of the counts, compared below with the lines that really follow. Negative counts are
    // refused first, as the cast to an unsigned type would make them huge.
    std::size_t called = 0;
    for (std::size_t k = 0; k < kinds; ++k) {
        if (values[k] < 0) {
            return Fault(LineText(static_cast<int>(k) + 1) + KindName(file, k) + " count " + std::to_string(values[k]) +
                         " is negative");
        }
        called += static_cast<std::size_t>(values[k]);
    }
    const std::size_t follow = values.size() - kinds;
    if (called != follow) {
        std::string counts = file == LevelFileKind::Items ? "present count " + std::to_string(values[0]) +
                                                                " and bonus present count " + std::to_string(values[1]) +
                                                                " call for "
                                                          : "enemy count " + std::to_string(values[0]) + " calls for ";
        return Fault("line 1: " + counts + Plural(called, "position line", "position lines") + ", " +
                     std::to_string(follow) + (follow == 1 ? " follows" : " follow") +
                     "; the editor writes counts that match their lines");
    }
    LevelFileContent content = EmptyLevelFile(file);
    std::size_t at = kinds;
    for (std::size_t k = 0; k < kinds; ++k) {
        // Starts anew for each kind, so the order is checked within a kind and one column may hold
        // a present and a bonus present.
        int last = 0;
        for (int i = 0; i < values[k]; ++i, ++at) {
            const int x = values[at];
            const int line = static_cast<int>(at) + 1;
            if (x % kColumnPixels != 0 || x / kColumnPixels < 1 || x / kColumnPixels > kLevelColumns) {
                return Fault(LineText(line) + KindName(file, k) + " position " + std::to_string(x) +
                             " is not one the editor writes (a column times 8, 8 to 304)");
            }
            const int column = x / kColumnPixels;
            // Refuses a repeat as well as a step back: after 48 (column 6), both 48 and 40 (column
            // 5) are faults.
            if (column <= last) {
                return Fault(LineText(line) + KindName(file, k) + " position " + std::to_string(x) + " follows " +
                             std::to_string(last * kColumnPixels) +
                             "; the editor writes each column once, in ascending order");
            }
            last = column;
            content.kinds[k].insert(column);
        }
    }
    return ParsedLevelFile{content, ""};
}

// Three-way choice of one value: the side that changed it, or the value both
// agree on; none when both changed it differently.
template <class T>
std::optional<T> Merged(const T& base, const T& ours, const T& theirs) {
    // Comes first so that the same change made on both sides is no conflict. With base 3, ours 3
    // and theirs 5 the result is 5; with ours 4 and theirs 5 there is none.
    if (ours == theirs) return ours;
    if (ours == base) return theirs;
    if (theirs == base) return ours;
    return std::nullopt;
}

std::string GroundWord(int row) { return row == 0 ? "no ground" : "ground in row " + std::to_string(row); }

// What one column of the items file holds on a side.
std::string ItemsWord(const LevelFileContent& side, int column) {
    const bool present = side.kinds[0].count(column) > 0;
    const bool bonus = side.kinds[1].count(column) > 0;
    if (present && bonus) return "a present and a bonus present";
    if (present) return "a present";
    if (bonus) return "a bonus present";
    return "neither";
}

std::string ColumnsText(const std::set<int>& columns) {
    std::string text;
    for (int c : columns) text += (text.empty() ? "" : " ") + std::to_string(c);
    return text;
}

bool BothIn(const LevelFileContent& side, int column) {
    return side.kinds[0].count(column) > 0 && side.kinds[1].count(column) > 0;
}

}  // namespace

std::optional<LevelFileKind> LevelFileKindOf(std::string_view path) {
    if (path.size() < 4) return std::nullopt;
    std::string extension(path.substr(path.size() - 4));
    for (char& c : extension) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (std::size_t f = 0; f < kLevelFileExtensions.size(); ++f) {
        // The position in kLevelFileExtensions is taken as the enumerator, so that array must keep
        // the order of LevelFileKind: ground, items, enemies. EditorBytesOf indexes it the other
        // way round.
        if (extension == kLevelFileExtensions[f]) return static_cast<LevelFileKind>(f);
    }
    return std::nullopt;
}

LevelFileContent EmptyLevelFile(LevelFileKind kind) {
    LevelFileContent content;
    content.kind = kind;
    return content;
}

ParsedLevelFile ParseLevelFile(LevelFileKind kind, std::string_view bytes) {
    const Lines lines = NumberLinesOf(bytes);
    if (!lines.fault.empty()) return Fault(lines.fault);
    return kind == LevelFileKind::Ground ? ParseGround(lines.values) : ParseItems(kind, lines.values);
}

// See docs/deliberate.md, T7.
LevelMergeResult MergeLevelFiles(const LevelFileContent& base, const LevelFileContent& ours,
                                 const LevelFileContent& theirs) {
    LevelMergeResult result;
    // The kind is taken from ours; base and theirs must be of the same kind, as nothing here
    // compares them.
    LevelFileContent merged = EmptyLevelFile(ours.kind);
    if (ours.kind == LevelFileKind::Ground) {
        for (std::size_t c = 0; c < merged.ground.size(); ++c) {
            const std::optional<int> row = Merged(base.ground[c], ours.ground[c], theirs.ground[c]);
            if (row) {
                merged.ground[c] = *row;
                continue;
            }
            // The column stays 0 in merged, which has no effect because merged is not handed out
            // once a conflict is listed.
            result.conflicts.push_back("column " + std::to_string(c + 1) + ": ours " + GroundWord(ours.ground[c]) +
                                       ", theirs " + GroundWord(theirs.ground[c]) + ", base " +
                                       GroundWord(base.ground[c]));
        }
    } else {
        const std::size_t kinds = KindsIn(ours.kind);
        // A column's kind is there or not: one side's change always merges.
        for (std::size_t k = 0; k < kinds; ++k) {
            for (int c = 1; c <= kLevelColumns; ++c) {
                if (*Merged(base.kinds[k].count(c) > 0, ours.kinds[k].count(c) > 0, theirs.kinds[k].count(c) > 0)) {
                    merged.kinds[k].insert(c);
                }
            }
            // Say base has 6 columns and each side adds two that the other lacks: both sides hold
            // 8, yet the merge holds 10. No single column conflicts, but the limit of 8 is passed.
            const std::size_t n = merged.kinds[k].size();
            // A side may hold more than 8 already (loaded from elsewhere):
            // only a merge that goes beyond both sides is its conflict.
            if (n > static_cast<std::size_t>(MaxItemsPerKind) && n > ours.kinds[k].size() && n > theirs.kinds[k].size()) {
                result.conflicts.push_back(std::string(KindsName(ours.kind, k)) + ": ours " +
                                           std::to_string(ours.kinds[k].size()) + ", theirs " +
                                           std::to_string(theirs.kinds[k].size()) + ", base " +
                                           std::to_string(base.kinds[k].size()) + ": " + std::to_string(n) +
                                           " after the merge (columns " + ColumnsText(merged.kinds[k]) +
                                           "), more than 8");
            }
        }
        // The kinds were merged apart, so a present added to column 5 by ours and a bonus present
        // added there by theirs both went in without a conflict. This pass finds such columns; one
        // that held both on either side already is let through.
        if (kinds == 2) {
            for (int c = 1; c <= kLevelColumns; ++c) {
                if (!BothIn(merged, c) || BothIn(ours, c) || BothIn(theirs, c)) continue;
                result.conflicts.push_back("column " + std::to_string(c) + ": ours " + ItemsWord(ours, c) +
                                           ", theirs " + ItemsWord(theirs, c) + ", base " + ItemsWord(base, c) +
                                           ": a present and a bonus present in one column load into one cell");
            }
        }
    }
    if (result.conflicts.empty()) result.merged = merged;
    return result;
}

LevelMergeResult MergeLevelFileBytes(LevelFileKind kind, std::string_view base, std::string_view ours,
                                     std::string_view theirs) {
    LevelMergeResult result;
    // Only base may be empty; an empty ours or theirs gets the fault of an empty file. Against the
    // empty level, ground set in a column by one side merges, and two different rows conflict.
    const ParsedLevelFile b = base.empty() ? ParsedLevelFile{EmptyLevelFile(kind), ""} : ParseLevelFile(kind, base);
    const ParsedLevelFile o = ParseLevelFile(kind, ours);
    const ParsedLevelFile t = ParseLevelFile(kind, theirs);
    // See docs/deliberate.md, T8.
    for (const auto& [side, parsed] : {std::pair{"ours", &o}, std::pair{"theirs", &t}, std::pair{"base", &b}}) {
        if (!parsed->content) {
            result.conflicts.push_back(std::string(side) + " is not a level file the editor writes: " + parsed->fault);
        }
    }
    // The contents are read through the optionals in the next step, so a side without content has
    // to end the merge here, after the faults of the three have been gathered.
    if (!result.conflicts.empty()) return result;
    return MergeLevelFiles(*b.content, *o.content, *t.content);
}

std::string EditorBytesOf(const LevelFileContent& content) {
    Level level;
    LevelGrid& grid = level.levelGrid;
    for (int c = 1; c <= kLevelColumns; ++c) {
        const int row = content.ground[static_cast<std::size_t>(c - 1)];
        if (row > 0) grid(c, row) = Ground;
    }
    // One file of the set alone: each kind gets a row of its own.
    const CellKind kinds[2] = {content.kind == LevelFileKind::Enemies ? Enemy : Present, BonusPresent};
    // Kind 0 goes to row 1 and kind 1 to row 2, so a column that holds both keeps two cells. Both
    // sets of a parsed ground file are empty.
    for (std::size_t k = 0; k < 2; ++k) {
        for (int c : content.kinds[k]) grid(c, static_cast<int>(k) + 1) = kinds[k];
    }
    std::string folder = (fs::temp_directory_path() / "tilepad-merge-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("cannot make a folder to save the merge in");
    std::string bytes;
    try {
        {
            // The block ends the life of in before the file is read back and the folder removed;
            // the file is then opened by a path built from folder.
            InSetFolder in(SetRef{folder, "M", "M"});
            if (!in.Ok()) throw std::runtime_error("cannot enter " + folder);
            WriteLevelFileSet(level, "M");
        }
        const fs::path file =
            fs::path(folder) / (std::string("M") + kLevelFileExtensions[static_cast<std::size_t>(content.kind)]);
        std::ifstream in(file, std::ios::binary);
        // A file that cannot be opened gives empty bytes, not an exception; ParseLevelFile refuses
        // those.
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (...) {
        // The form with an error code does not throw, so a folder that cannot be removed does not
        // hide the exception on its way out.
        std::error_code ec;
        fs::remove_all(folder, ec);
        throw;
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return bytes;
}

}  // namespace tilepad
