// A level kept outside its set (unsaved work): the level's every cell, the
// cursor and the counts, with when and where it was kept and the set it
// belongs to, as a few lines of text. The desktop keeps it in a file of the
// user's state folder, the web page in the browser's storage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "level/level.h"

namespace tilepad {

struct KeptLevel {
    Level level;
    std::string setName;  // "" for a level never saved or loaded
    std::string folder;   // the working folder of the editor that kept it
    std::int64_t time = 0;  // seconds since 1970 (UTC)
};

std::string KeptLevelText(const KeptLevel& kept);
// Nothing, with the reason, for text that is not a whole kept level.
std::optional<KeptLevel> ParseKeptLevel(const std::string& text, std::string& error);

// See docs/deliberate.md, U15.
// Local time with the zone: "2026-12-24 14:05:01 CET".
std::string KeptTimeText(std::int64_t time);
// The local clock time only: "14:05".
std::string KeptClockText(std::int64_t time);
// What the level holds, for a list: "12 ground, 3 presents, 1 bonus present, 2 enemies".
std::string KeptContentText(const Level& level);

}  // namespace tilepad
