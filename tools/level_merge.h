// tilepad-merge's work: one file of a level file set merged from its base,
// ours and theirs as a level, not as lines. The ground file merges column by
// column; the items and enemies files as the sets of columns of each kind,
// their counts worked out from the merged columns.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "level/level.h"

namespace tilepad {

enum class LevelFileKind { Ground, Items, Enemies };

// The kind of a file by its extension (.DAT, .PNT, .ENE, any case).
std::optional<LevelFileKind> LevelFileKindOf(std::string_view path);

// One file of a set as the editor writes it.
struct LevelFileContent {
    LevelFileKind kind = LevelFileKind::Ground;
    // Ground file: the row (1 to 12) of each column's ground, 0 for none;
    // column c is ground[c - 1].
    std::array<int, kLevelColumns> ground{};
    // Items file: the columns holding presents, then bonus presents;
    // enemies file: the columns holding enemies, in kinds[0].
    std::array<std::set<int>, 2> kinds;
    bool operator==(const LevelFileContent&) const = default;
};

// The file of an empty level: no ground, no items.
LevelFileContent EmptyLevelFile(LevelFileKind kind);

// The bytes as a file the editor writes, and nothing else: CR LF number
// lines, 38 ground values that are rows times 16 or 4080, counts that match
// their position lines, positions that are columns times 8 in ascending
// order. Otherwise fault says what the file is instead ("line 3: ...").
struct ParsedLevelFile {
    std::optional<LevelFileContent> content;
    std::string fault;
};
ParsedLevelFile ParseLevelFile(LevelFileKind kind, std::string_view bytes);

// The three-way merge. A conflict is told as "column N: ours ..., theirs
// ..., base ..." (columns from 1) or, for a kind's count, "presents: ...";
// a side that is no file the editor writes as "ours: line 3: ...".
struct LevelMergeResult {
    std::optional<LevelFileContent> merged;  // only when there is no conflict
    std::vector<std::string> conflicts;
};
// No base (the file was added on both sides: git hands over an empty file)
// merges against an empty level.
LevelMergeResult MergeLevelFileBytes(LevelFileKind kind, std::string_view base, std::string_view ours,
                                     std::string_view theirs);
LevelMergeResult MergeLevelFiles(const LevelFileContent& base, const LevelFileContent& ours,
                                 const LevelFileContent& theirs);

// The bytes the editor saves for the content, written through its own save
// in a folder of its own under the temporary folder. Raises the save's
// ServiceError, or std::runtime_error when no folder can be made.
std::string EditorBytesOf(const LevelFileContent& content);

}  // namespace tilepad
