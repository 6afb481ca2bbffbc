#include "platform/shared/kept_level.h"

#include <cstdint>
#include <ctime>
#include <sstream>

namespace tilepad {

namespace {

constexpr const char* kFirstLine = "tilepad-kept-level 1";

// Names and folders may hold any byte: blanks, line ends, % and bytes
// outside printable ASCII are written as %XX.
std::string Escaped(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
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

std::optional<std::string> Unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const std::string digits = text.substr(i + 1, 2);
        if (digits.size() != 2 || digits.find_first_not_of("0123456789ABCDEF") != std::string::npos) return std::nullopt;
        out += static_cast<char>(std::stoi(digits, nullptr, 16));
        i += 2;
    }
    return out;
}

bool IsCellKind(long value) {
    return value == Empty || value == Enemy || value == Present || value == BonusPresent || value == Ground;
}

}  // namespace

std::string KeptLevelText(const KeptLevel& kept) {
    const Level& level = kept.level;
    std::ostringstream out;
    out << kFirstLine << "\n";
    out << "time " << kept.time << "\n";
    out << "folder " << Escaped(kept.folder) << "\n";
    out << "set " << Escaped(kept.setName) << "\n";
    out << "cursor " << level.cursor.x << " " << level.cursor.y << "\n";
    out << "counts " << level.presentsPlaced << " " << level.bonusesPlaced << " " << level.enemiesPlaced << "\n";
    for (int r = 0; r < kGridRows; ++r) {
        out << "row";
        for (int c = 0; c < kGridColumns; ++c) out << " " << level.levelGrid(c, r);
        out << "\n";
    }
    out << "end\n";
    return out.str();
}

std::optional<KeptLevel> ParseKeptLevel(const std::string& text, std::string& error) {
    std::istringstream in(text);
    std::string line;
    auto next = [&](const char* word, std::string& rest) {
        if (!std::getline(in, line)) return false;
        const std::string head = std::string(word) + " ";
        if (line.compare(0, head.size(), head) != 0 && line != word) return false;
        rest = line.size() > head.size() ? line.substr(head.size()) : "";
        return true;
    };
    auto fail = [&](const std::string& why) {
        error = why;
        return std::nullopt;
    };
    if (!std::getline(in, line) || line != kFirstLine) return fail("not a kept level");
    KeptLevel kept;
    std::string rest;
    if (!next("time", rest)) return fail("no time");
    try {
        kept.time = std::stoll(rest);
    } catch (...) {
        return fail("bad time");
    }
    if (!next("folder", rest)) return fail("no folder");
    auto folder = Unescaped(rest);
    if (!next("set", rest)) return fail("no set name");
    auto setName = Unescaped(rest);
    if (!folder || !setName) return fail("bad name");
    kept.folder = *folder;
    kept.setName = *setName;
    Level& level = kept.level;
    long x = 0, y = 0, p = 0, b = 0, e = 0;
    if (!next("cursor", rest) || !(std::istringstream(rest) >> x >> y)) return fail("no cursor");
    if (x < 1 || x > kLevelColumns || y < 1 || y > kLevelRows) return fail("cursor outside the level");
    if (!next("counts", rest) || !(std::istringstream(rest) >> p >> b >> e)) return fail("no counts");
    for (long count : {p, b, e}) {
        if (count < INT16_MIN || count > INT16_MAX) return fail("count outside 16 bits");
    }
    level.cursor = Cursor{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    level.presentsPlaced = static_cast<std::int16_t>(p);
    level.bonusesPlaced = static_cast<std::int16_t>(b);
    level.enemiesPlaced = static_cast<std::int16_t>(e);
    for (int r = 0; r < kGridRows; ++r) {
        if (!next("row", rest)) return fail("missing row " + std::to_string(r));
        std::istringstream cells(rest);
        for (int c = 0; c < kGridColumns; ++c) {
            long value = 0;
            if (!(cells >> value) || !IsCellKind(value)) return fail("bad cell in row " + std::to_string(r));
            level.levelGrid(c, r) = static_cast<std::int16_t>(value);
        }
        std::string extra;
        if (cells >> extra) return fail("too many cells in row " + std::to_string(r));
    }
    if (!std::getline(in, line) || line != "end") return fail("cut off");
    return kept;
}

std::string KeptTimeText(std::int64_t time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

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
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    return part(ground, "ground", "ground") + ", " + part(presents, "present", "presents") + ", " +
           part(bonuses, "bonus present", "bonus presents") + ", " + part(enemies, "enemy", "enemies");
}

}  // namespace tilepad
