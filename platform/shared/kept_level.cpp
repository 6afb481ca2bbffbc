/*
 * Turns a level into lines of text and reads such text back strictly. KeptLevelText and
 * ParseKeptLevel mirror each other: a line added, dropped or moved in one needs the same change in
 * the other. On the way in, Lines cuts the text up, the field helper takes the lines in their
 * fixed order, and ReadNumbers or Unescaped decodes what follows each word. The first thing that
 * does not fit ends the parse with a reason and no level. The functions after the parser make
 * readable text of a time or a level and play no part in the format.
 */
#include "platform/shared/kept_level.h"

#include <cstdint>
#include <ctime>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace tilepad {

namespace {

// Compared whole when read, so a changed number here makes the parser turn down every text written
// before the change. The words before the number are repeated in ParseKeptLevel, which uses them
// to recognise another version; the two must stay alike.
constexpr const char* kFirstLine = "tilepad-kept-level 1";

// Names and folders may hold any byte: blanks, line ends, % and bytes
// outside printable ASCII are written as %XX.
std::string Escaped(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: as a negative char, 0xC3 would count as below a blank and its
    // shift would index before the start of hex. A blank becomes %20, a line end %0A and % itself
    // %25, so a name stays on one line and decodes without doubt.
    for (unsigned char c : text) {
        if (c <= ' ' || c == '%' || c >= 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Undoes Escaped: "%41" gives "A". Only capital hex digits are taken, as Escaped writes them.
std::optional<std::string> Unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // At the last character i + 1 equals the size, which substr allows, so a text ending in
        // "%" or "%4" gives too few digits and fails below. The digit check also means stoi has
        // nothing to throw about.
        const std::string digits = text.substr(i + 1, 2);
        if (digits.size() != 2 || digits.find_first_not_of("0123456789ABCDEF") != std::string::npos) return std::nullopt;
        out += static_cast<char>(std::stoi(digits, nullptr, 16));
        i += 2;
    }
    return out;
}

// The kinds a cell may have when read back. A kind added to the level must be added here too, or a
// level that holds it is written but cannot be read again.
bool IsCellKind(long value) {
    return value == Empty || value == Enemy || value == Present || value == BonusPresent || value == Ground;
}

// Whole numbers separated by single blanks, as KeptLevelText writes them.
// (No streams: the web build stays small without them.)
bool ReadNumbers(const std::string& text, std::vector<long long>& out, std::size_t count) {
    // Exactly count numbers must fill the text. With count 2, "3 4" reads 3, steps over the blank,
    // reads 4 and ends at the size: true. "3" runs out of text, and "3 4 5" leaves some over: both
    // false.
    out.clear();
    std::size_t at = 0;
    while (out.size() < count) {
        if (at >= text.size()) return false;
        char* end = nullptr;
        // strtoll sets errno for a number too large for its type but never clears it, so a value
        // left by an earlier call would look like a failure here.
        errno = 0;
        const long long value = std::strtoll(text.c_str() + at, &end, 10);
        if (end == text.c_str() + at || errno != 0) return false;
        out.push_back(value);
        at = static_cast<std::size_t>(end - text.c_str());
        if (at < text.size() && text[at] != ' ') return false;
        if (at < text.size()) ++at;
    }
    return at >= text.size();
}

// The lines of a text; the last one ends with a line end or is cut off.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            // With the zero byte added, a last "end" without its line end does not equal "end",
            // and a number is followed by something other than a blank, so both are turned down.
            lines.push_back(text.substr(at) + '\0');  // cut off: never a whole line
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

}  // namespace

// Checks nothing: a cursor or cell out of range is written as it stands and turned down only when
// read.
std::string KeptLevelText(const KeptLevel& kept) {
    const Level& level = kept.level;
    std::string out;
    auto number = [&out](long long value) { out += " " + std::to_string(value); };
    out += std::string(kFirstLine) + "\n";
    out += "time " + std::to_string(kept.time) + "\n";
    // The blank after the word is written even for an empty name, because the parser looks for the
    // word and the blank together; an empty name then comes back as "".
    out += "folder " + Escaped(kept.folder) + "\n";
    out += "set " + Escaped(kept.setName) + "\n";
    out += "cursor";
    number(level.cursor.x);
    number(level.cursor.y);
    out += "\ncounts";
    number(level.presentsPlaced);
    number(level.bonusesPlaced);
    number(level.enemiesPlaced);
    out += "\n";
    // The whole grid is written, from index 0, not only the cells 1 to kLevelRows and 1 to
    // kLevelColumns that KeptContentText counts.
    for (int r = 0; r < kGridRows; ++r) {
        out += "row";
        for (int c = 0; c < kGridColumns; ++c) number(level.levelGrid(c, r));
        out += "\n";
    }
    out += "end\n";
    return out;
}

std::optional<KeptLevel> ParseKeptLevel(const std::string& text, std::string& error) {
    const std::vector<std::string> lines = Lines(text);
    std::size_t next = 0;
    // The rest of the next line after its word and a blank.
    auto field = [&](const char* word, std::string& rest) {
        // Moves on only when the word fits, and touches neither rest nor next when it does not.
        if (next >= lines.size()) return false;
        const std::string& line = lines[next];
        const std::string head = std::string(word) + " ";
        if (line.compare(0, head.size(), head) != 0) return false;
        rest = line.substr(head.size());
        ++next;
        return true;
    };
    auto fail = [&](const std::string& why) {
        error = why;
        return std::nullopt;
    };
    // The empty test comes first, so lines[0] is read only when it exists; the ++ leaves next at
    // the line after the header for the first field call.
    if (lines.empty() || lines[next++] != kFirstLine) {
        // A later editor's copy is not ours to read, but it is one.
        const std::string head = "tilepad-kept-level ";
        if (!lines.empty() && lines[0].compare(0, head.size(), head) == 0) {
            return fail("another format version (" + lines[0].substr(head.size()) + ")");
        }
        return fail("not a kept level");
    }
    KeptLevel kept;
    std::string rest;
    std::vector<long long> numbers;
    if (!field("time", rest) || !ReadNumbers(rest, numbers, 1)) return fail("no time");
    kept.time = numbers[0];
    if (!field("folder", rest)) return fail("no folder");
    auto folder = Unescaped(rest);
    if (!field("set", rest)) return fail("no set name");
    auto setName = Unescaped(rest);
    if (!folder || !setName) return fail("bad name");
    kept.folder = *folder;
    kept.setName = *setName;
    Level& level = kept.level;
    if (!field("cursor", rest) || !ReadNumbers(rest, numbers, 2)) return fail("no cursor");
    // The cursor counts from 1, unlike the grid's rows and columns below, which start at 0.
    if (numbers[0] < 1 || numbers[0] > kLevelColumns || numbers[1] < 1 || numbers[1] > kLevelRows) {
        return fail("cursor outside the level");
    }
    level.cursor = Cursor{static_cast<std::int16_t>(numbers[0]), static_cast<std::int16_t>(numbers[1])};
    if (!field("counts", rest) || !ReadNumbers(rest, numbers, 3)) return fail("no counts");
    // Checked before the casts below, which would otherwise wrap quietly: 40000 would become
    // -25536.
    for (long long count : numbers) {
        if (count < INT16_MIN || count > INT16_MAX) return fail("count outside 16 bits");
    }
    level.presentsPlaced = static_cast<std::int16_t>(numbers[0]);
    level.bonusesPlaced = static_cast<std::int16_t>(numbers[1]);
    level.enemiesPlaced = static_cast<std::int16_t>(numbers[2]);
    for (int r = 0; r < kGridRows; ++r) {
        if (!field("row", rest) || !ReadNumbers(rest, numbers, kGridColumns)) {
            return fail("bad row " + std::to_string(r));
        }
        for (int c = 0; c < kGridColumns; ++c) {
            if (!IsCellKind(static_cast<long>(numbers[static_cast<std::size_t>(c)]))) {
                return fail("bad cell in row " + std::to_string(r));
            }
            level.levelGrid(c, r) = static_cast<std::int16_t>(numbers[static_cast<std::size_t>(c)]);
        }
    }
    // A text that stops right after a row's line end has no broken line to give it away; when that
    // row is the last, only the missing "end" tells.
    if (next >= lines.size() || lines[next] != "end") return fail("cut off");
    return kept;
}

namespace {

// The caller's format must fit the buffer with its closing zero: "2026-12-24 14:05:01 CET" takes
// 24 of the 48 bytes. localtime_r fills the local parts, so calls do not share a result.
std::string LocalTimeText(std::int64_t time, const char* format) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm parts{};
    localtime_r(&t, &parts);
    char text[48];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

}  // namespace

std::string KeptTimeText(std::int64_t time) { return LocalTimeText(time, "%Y-%m-%d %H:%M:%S %Z"); }

std::string KeptClockText(std::int64_t time) { return LocalTimeText(time, "%H:%M"); }

// Empty cells and those outside the level's own rows and columns are not counted. The counts come
// from the cells, not from presentsPlaced and its neighbours, so the text holds even where those
// differ.
std::string KeptContentText(const Level& level) {
    int ground = 0, presents = 0, bonuses = 0, enemies = 0;
    for (int r = 1; r <= kLevelRows; ++r) {
        for (int c = 1; c <= kLevelColumns; ++c) {
            switch (level.levelGrid(c, r)) {
                case Ground: ++ground; break;
                case Present: ++presents; break;
                case BonusPresent: ++bonuses; break;
                case Enemy: ++enemies; break;
                default: break;
            }
        }
    }
    auto part = [](int n, const char* one, const char* many) {
        // Only 1 takes the singular, so none reads "0 presents".
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    return part(ground, "ground", "ground") + ", " + part(presents, "present", "presents") + ", " +
           part(bonuses, "bonus present", "bonus presents") + ", " + part(enemies, "enemy", "enemies");
}

}  // namespace tilepad
