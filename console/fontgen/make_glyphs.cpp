// Build-time tool: turns GNU Unifont's unifont.hex (8 x 16) and a
// console-setup PSF font (8 x 8) into the code page 437 glyph tables.
//   make_glyphs UNIFONT.hex FONT8.psf OUTPUT.cpp
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console/cp437.h"

namespace {


// Where the 8 x 8 font lacks a character under its own code point, these
// stand in for it.
std::uint32_t Alternative(std::uint32_t cp) {
    switch (cp) {
        case 0x25BA: return 0x25B6;  // ► as ▶
        case 0x25C4: return 0x25C0;  // ◄ as ◀
        default: return 0;
    }
}

std::vector<unsigned char> ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "make_glyphs: cannot read " << path << "\n";
        std::exit(1);
    }
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::map<std::uint32_t, std::vector<std::uint8_t>> ReadUnifont(const char* path) {
    std::map<std::uint32_t, std::vector<std::uint8_t>> glyphs;
    std::ifstream in(path);
    if (!in) {
        std::cerr << "make_glyphs: cannot read " << path << "\n";
        std::exit(1);
    }
    std::string line;
    while (std::getline(in, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::uint32_t cp = static_cast<std::uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16));
        std::string bits = line.substr(colon + 1);
        if (bits.size() != 32) continue;  // only the 8-pixel-wide glyphs
        std::vector<std::uint8_t> rows(16);
        for (int r = 0; r < 16; ++r) rows[r] = static_cast<std::uint8_t>(std::stoul(bits.substr(r * 2, 2), nullptr, 16));
        glyphs[cp] = rows;
    }
    return glyphs;
}

// PSF1 or PSF2 with a Unicode table: code point -> glyph rows.
std::map<std::uint32_t, std::vector<std::uint8_t>> ReadPsf(const char* path) {
    std::vector<unsigned char> data = ReadAll(path);
    std::map<std::uint32_t, std::vector<std::uint8_t>> glyphs;
    if (data.size() >= 4 && data[0] == 0x36 && data[1] == 0x04) {
        const int mode = data[2];
        const int height = data[3];
        const int count = (mode & 1) ? 512 : 256;
        std::size_t table = 4 + static_cast<std::size_t>(count) * height;
        if (!(mode & 2) || data.size() < table) {
            std::cerr << "make_glyphs: " << path << " has no Unicode table\n";
            std::exit(1);
        }
        std::size_t at = table;
        for (int g = 0; g < count && at + 1 < data.size(); ++g) {
            bool inSequence = false;
            for (;;) {
                std::uint32_t u = data[at] | (data[at + 1] << 8);
                at += 2;
                if (u == 0xFFFF) break;
                if (u == 0xFFFE) inSequence = true;
                if (inSequence) continue;
                std::vector<std::uint8_t> rows(data.begin() + 4 + g * height, data.begin() + 4 + (g + 1) * height);
                glyphs.emplace(u, rows);
            }
        }
        return glyphs;
    }
    std::cerr << "make_glyphs: " << path << " is not a PSF1 font\n";
    std::exit(1);
}

// See docs/deliberate.md, C10.
// An 8 x 8 glyph from an 8 x 16 one: each pair of rows becomes one row.
std::vector<std::uint8_t> Halve(const std::vector<std::uint8_t>& tall) {
    std::vector<std::uint8_t> rows(8);
    for (int r = 0; r < 8; ++r) rows[r] = tall[2 * r] | tall[2 * r + 1];
    return rows;
}

void Emit(std::ostream& out, const char* name, const std::vector<std::vector<std::uint8_t>>& table) {
    out << "extern const std::uint8_t " << name << "[256][" << table[0].size() << "] = {\n";
    for (const auto& rows : table) {
        out << "  {";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "0x%02X", rows[i]);
            out << buf << (i + 1 < rows.size() ? "," : "");
        }
        out << "},\n";
    }
    out << "};\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: make_glyphs UNIFONT.hex FONT8.psf OUTPUT.cpp\n";
        return 2;
    }
    auto unifont = ReadUnifont(argv[1]);
    auto vga8 = ReadPsf(argv[2]);
    std::vector<std::vector<std::uint8_t>> tall(256, std::vector<std::uint8_t>(16, 0));
    std::vector<std::vector<std::uint8_t>> small(256, std::vector<std::uint8_t>(8, 0));
    int derived = 0;
    for (int code = 0; code < 256; ++code) {
        std::uint32_t cp = tilepad::kCp437Unicode[code];
        if (cp == 0 || cp == 0x20 || cp == 0xA0) continue;  // the blanks
        auto t = unifont.find(cp);
        if (t == unifont.end()) {
            std::cerr << "make_glyphs: unifont lacks U+" << std::hex << cp << "\n";
            return 1;
        }
        tall[code] = t->second;
        auto s = vga8.find(cp);
        if (s == vga8.end() && Alternative(cp)) s = vga8.find(Alternative(cp));
        if (s != vga8.end() && s->second.size() == 8) {
            small[code] = s->second;
        } else {
            small[code] = Halve(tall[code]);
            ++derived;
        }
    }
    std::ofstream out(argv[3]);
    out << "// Generated by make_glyphs from the system's font packages. Do not edit.\n";
    out << "#include <cstdint>\n\nnamespace tilepad {\n\n";
    Emit(out, "kGlyphs8", small);
    out << "\n";
    Emit(out, "kGlyphs16", tall);
    out << "\n}  // namespace tilepad\n";
    std::cerr << "make_glyphs: " << derived << " glyphs of 8 x 8 derived from 8 x 16\n";
    return out ? 0 : 1;
}
