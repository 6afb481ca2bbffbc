// Build-time tool: turns GNU Unifont's unifont.hex (8 x 16) and console-setup
// PSF fonts (8 x 8) into the code page 437 glyph tables.
//   make_glyphs UNIFONT.hex OUTPUT.cpp FONT8.psf [FONT8.psf ...]
// The 8 x 8 fonts are asked in the order given. A font counts for a code only
// where the glyph is that character's own picture: console-setup fonts lend
// one picture to several characters (the single box line stands for the
// double one, the arrow for the triangle), and such a shared glyph is passed
// over. Where no font has the character's own picture, its 8 x 16 glyph is
// halved. Two codes that end with one glyph fail the build.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "console/cp437.h"

namespace {

using Rows = std::vector<std::uint8_t>;

bool IsBlank(int code) { return code == 0 || code == 0x20 || code == 0xFF; }

// Where no 8 x 8 font has a character under its own code point, the same
// picture under this one stands in for it.
std::uint32_t Alternative(std::uint32_t cp) {
    switch (cp) {
        case 0x25BA: return 0x25B6;  // ► as ▶
        case 0x25C4: return 0x25C0;  // ◄ as ◀
        default: return 0;
    }
}

// console-setup's 8 x 8 fonts file these Greek letters under pictures of
// other characters (α is drawn as ß, φ as ÷, Γ as ├, Ω as ┘ ...): their
// 8 x 16 glyphs are halved instead. See docs/deliberate.md, F5.
bool MislabelledInFonts8(std::uint32_t cp) {
    static const std::set<std::uint32_t> kGreek = {0x03B1, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x03C4,
                                                   0x03A6, 0x0398, 0x03A9, 0x03B4, 0x03C6, 0x03B5};
    return kGreek.count(cp) != 0;
}

[[noreturn]] void Fail(const std::string& message) {
    std::cerr << "make_glyphs: " << message << "\n";
    std::exit(1);
}

std::vector<unsigned char> ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(std::string("cannot read ") + path);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::map<std::uint32_t, Rows> ReadUnifont(const char* path) {
    std::map<std::uint32_t, Rows> glyphs;
    std::ifstream in(path);
    if (!in) Fail(std::string("cannot read ") + path);
    std::string line;
    while (std::getline(in, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::uint32_t cp = static_cast<std::uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16));
        std::string bits = line.substr(colon + 1);
        if (bits.size() != 32) continue;  // only the 8-pixel-wide glyphs
        Rows rows(16);
        for (int r = 0; r < 16; ++r) rows[r] = static_cast<std::uint8_t>(std::stoul(bits.substr(r * 2, 2), nullptr, 16));
        glyphs[cp] = rows;
    }
    return glyphs;
}

// A PSF1 font with its Unicode table: each glyph and the code points it
// stands for.
struct Psf {
    std::string name;
    int height = 0;
    std::vector<Rows> glyphs;
    std::vector<std::vector<std::uint32_t>> codePoints;
    std::map<std::uint32_t, int> glyphOf;  // the first glyph of a code point
};

Psf ReadPsf(const char* path) {
    std::vector<unsigned char> data = ReadAll(path);
    if (data.size() < 4 || data[0] != 0x36 || data[1] != 0x04) Fail(std::string(path) + " is not a PSF1 font");
    Psf font;
    font.name = path;
    const int mode = data[2];
    font.height = data[3];
    const int count = (mode & 1) ? 512 : 256;
    const std::size_t table = 4 + static_cast<std::size_t>(count) * font.height;
    if (!(mode & 2) || data.size() < table) Fail(std::string(path) + " has no Unicode table");
    std::size_t at = table;
    for (int g = 0; g < count; ++g) {
        font.glyphs.emplace_back(data.begin() + 4 + g * font.height, data.begin() + 4 + (g + 1) * font.height);
        font.codePoints.emplace_back();
        bool inSequence = false;
        while (at + 1 < data.size()) {
            std::uint32_t u = data[at] | (data[at + 1] << 8);
            at += 2;
            if (u == 0xFFFF) break;
            if (u == 0xFFFE) inSequence = true;
            if (inSequence) continue;
            font.codePoints.back().push_back(u);
            font.glyphOf.emplace(u, g);
        }
    }
    return font;
}

// The glyph of `cp` in `font` if it is that character's own: not also the
// glyph of another code page 437 character.
const Rows* OwnGlyph(const Psf& font, std::uint32_t cp, const std::set<std::uint32_t>& cp437) {
    if (font.height != 8) return nullptr;
    auto found = font.glyphOf.find(cp);
    if (found == font.glyphOf.end()) return nullptr;
    for (std::uint32_t other : font.codePoints[found->second])
        if (other != cp && cp437.count(other)) return nullptr;
    return &font.glyphs[found->second];
}

// See docs/deliberate.md, C10.
// An 8 x 8 glyph from an 8 x 16 one: each pair of rows becomes one row.
Rows Halve(const Rows& tall) {
    Rows rows(8);
    for (int r = 0; r < 8; ++r) rows[r] = tall[2 * r] | tall[2 * r + 1];
    return rows;
}

// Every code but the blanks must have a glyph of its own, so that no two
// characters look alike on the screen (and a screen reads back exactly).
void CheckDistinct(const std::vector<Rows>& table, int height) {
    std::map<Rows, int> seen;
    bool ok = true;
    for (int code = 0; code < 256; ++code) {
        if (IsBlank(code)) {
            if (table[code] != Rows(height, 0)) {
                std::cerr << "make_glyphs: blank code " << code << " is not blank at 8 x " << height << "\n";
                ok = false;
            }
            continue;
        }
        auto [at, fresh] = seen.emplace(table[code], code);
        if (!fresh) {
            std::cerr << "make_glyphs: codes " << at->second << " and " << code << " share one glyph at 8 x "
                      << height << "\n";
            ok = false;
        }
    }
    if (!ok) std::exit(1);
}

void Emit(std::ostream& out, const char* name, const std::vector<Rows>& table) {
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
    if (argc < 4) {
        std::cerr << "usage: make_glyphs UNIFONT.hex OUTPUT.cpp FONT8.psf [FONT8.psf ...]\n";
        return 2;
    }
    auto unifont = ReadUnifont(argv[1]);
    std::vector<Psf> fonts8;
    for (int i = 3; i < argc; ++i) fonts8.push_back(ReadPsf(argv[i]));
    std::set<std::uint32_t> cp437;
    for (int code = 0; code < 256; ++code)
        if (!IsBlank(code)) cp437.insert(tilepad::kCp437Unicode[code]);

    std::vector<Rows> tall(256, Rows(16, 0));
    std::vector<Rows> small(256, Rows(8, 0));
    std::map<std::string, int> from;
    for (int code = 0; code < 256; ++code) {
        if (IsBlank(code)) continue;
        const std::uint32_t cp = tilepad::kCp437Unicode[code];
        auto t = unifont.find(cp);
        if (t == unifont.end()) {
            std::cerr << "make_glyphs: unifont lacks U+" << std::hex << cp << "\n";
            return 1;
        }
        tall[code] = t->second;
        const Rows* own = nullptr;
        const Psf* source = nullptr;
        if (!MislabelledInFonts8(cp)) {
            for (const Psf& font : fonts8) {
                own = OwnGlyph(font, cp, cp437);
                if (!own && Alternative(cp)) own = OwnGlyph(font, Alternative(cp), cp437);
                if (own) {
                    source = &font;
                    break;
                }
            }
        }
        if (own) {
            small[code] = *own;
            ++from[source->name];
        } else {
            small[code] = Halve(tall[code]);
            ++from["the 8 x 16 glyphs (halved)"];
        }
    }
    CheckDistinct(small, 8);
    CheckDistinct(tall, 16);

    std::ofstream out(argv[2]);
    out << "// Generated by make_glyphs from the system's font packages. Do not edit.\n";
    out << "#include <cstdint>\n\nnamespace tilepad {\n\n";
    Emit(out, "kGlyphs8", small);
    out << "\n";
    Emit(out, "kGlyphs16", tall);
    out << "\n}  // namespace tilepad\n";
    for (const auto& [name, count] : from) std::cerr << "make_glyphs: " << count << " glyphs of 8 x 8 from " << name << "\n";
    return out ? 0 : 1;
}
