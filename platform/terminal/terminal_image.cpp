#include "platform/terminal/terminal_image.h"

#include <zlib.h>

#include <algorithm>

#include "console/screen.h"

namespace tilepad {

namespace {

// The kitty graphics protocol's image number for the editor's picture.
constexpr int kImageId = 7411;
// Base64 bytes in one piece of a transmission.
constexpr std::size_t kChunk = 4096;

// Each 3 bytes become 4 digits of 6 bits, and a tail of 1 or 2 bytes is padded with '=': "M" gives
// "TQ==" and "Ma" gives "TWE=". Empty input gives an empty string.
std::string Base64(const std::vector<std::uint8_t>& bytes) {
    static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = bytes[i] << 16;
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Row and column count from 1.
std::string MoveTo(int row, int column) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// Sixel colours run from 0 to 100. Adding 127 rounds to the nearest: 170 gives 67 and 255 gives
// 100.
int Percent(int value) { return (value * 100 + 127) / 255; }

}  // namespace

TerminalImage::TerminalImage(Protocol protocol, int cellWidth, int cellHeight)
    : protocol_(protocol),
      cellWidth_(cellWidth),
      cellHeight_(cellHeight),
      shown_(static_cast<std::size_t>(kMaxWidth) * kMaxHeight, 0xFF) {}

// A 640 x 350 picture in 160 x 50 cells of 8 x 16 pixels gets scale 2, 160 columns and 44 rows.
// When it returns false, columns and rows are left as they were, though scale may have been set to
// 0.
bool TerminalImage::Fit(int width, int height, int termColumns, int termRows, int& columns, int& rows,
                        int& scale) const {
    if (width <= 0 || height <= 0 || cellWidth_ <= 0 || cellHeight_ <= 0) return false;
    // See docs/deliberate.md, V3.
    // A sixel image that reaches the last row scrolls the screen; it stays
    // above it.
    const int usableRows = protocol_ == Protocol::Sixel ? termRows - 1 : termRows;
    scale = std::min(termColumns * cellWidth_ / width, usableRows * cellHeight_ / height);
    if (scale < 1) return false;
    // Rounded up, so that a partly covered cell counts as part of the picture.
    columns = (width * scale + cellWidth_ - 1) / cellWidth_;
    rows = (height * scale + cellHeight_ - 1) / cellHeight_;
    return true;
}

std::string TerminalImage::Remove() const {
    // Sixel pixels have no number to delete them by; clearing the screen removes them.
    if (protocol_ != Protocol::Kitty) return {};
    return "\x1b_Ga=d,d=I,i=" + std::to_string(kImageId) + ",q=2\x1b\\";
}

std::string TerminalImage::KittyRectangle(const Console& screen, int x0, int y0, int x1, int y1, bool first) const {
    // See docs/deliberate.md, V9.
    // The pixels at the picture's scale, so that the terminal shows the
    // image at its own size and never resamples it.
    const int s = scale_;
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(x1 - x0) * (y1 - y0) * 3 * s * s);
    for (int y = y0; y < y1; ++y) {
        const std::size_t rowStart = rgb.size();
        for (int x = x0; x < x1; ++x) {
            const Rgb c = screen.palette[screen.Pixel(x, y) & 15];
            for (int k = 0; k < s; ++k) {
                rgb.push_back(c.r);
                rgb.push_back(c.g);
                rgb.push_back(c.b);
            }
        }
        const std::size_t length = rgb.size() - rowStart;
        for (int k = 1; k < s; ++k) {
            const std::size_t at = rgb.size();
            rgb.resize(at + length);  // within the reserved room: the row stays where it is
            std::copy_n(rgb.data() + rowStart, length, rgb.data() + at);
        }
    }
    // Deflated: the picture is mostly runs of one colour.
    uLongf packedSize = compressBound(static_cast<uLong>(rgb.size()));
    std::vector<std::uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, rgb.data(), static_cast<uLong>(rgb.size()), 6);
    packed.resize(packedSize);
    const std::string data = Base64(packed);
    std::string keys = "f=24,o=z,s=" + std::to_string((x1 - x0) * s) + ",v=" + std::to_string((y1 - y0) * s) +
                       ",i=" + std::to_string(kImageId) + ",q=2";
    if (first) {
        // Shown at its own size in pixels (no columns or rows given, which
        // would have the terminal stretch it over them), the cursor left
        // where it is.
        keys = "a=T," + keys + ",C=1";
    } else {
        // An edit of the picture's one frame, replacing its pixels.
        keys = "a=f,r=1,X=1,x=" + std::to_string(x0 * s) + ",y=" + std::to_string(y0 * s) + "," + keys;
    }
    std::string out;
    for (std::size_t at = 0; at < data.size() || at == 0; at += kChunk) {
        const bool last = at + kChunk >= data.size();
        out += "\x1b_G";
        if (at == 0) out += keys + ",";
        out += last ? "m=0;" : "m=1;";
        out.append(data, at, kChunk);
        out += "\x1b\\";
    }
    return out;
}

std::string TerminalImage::Sixel(const Console& screen, int x0, int y0, int x1, int y1) const {
    // x and y are screen pixels of the scaled picture.
    const int w = x1 - x0, h = y1 - y0, s = scale_;
    auto colourAt = [&](int x, int y) { return screen.Pixel(x / s, y / s) & 15; };
    // P2 = 1: the pixels of the rectangle are all written; nothing around
    // it is touched.
    std::string out = "\x1bP0;1;0q\"1;1;" + std::to_string(w) + ";" + std::to_string(h);
    bool used[16] = {};
    for (int y = y0; y < y1; y += s) {
        for (int x = x0; x < x1; x += s) used[colourAt(x, y)] = true;
    }
    for (int c = 0; c < 16; ++c) {
        if (!used[c]) continue;
        const Rgb rgb = screen.palette[c];
        // The 2 selects RGB, with each part in percent.
        out += "#" + std::to_string(c) + ";2;" + std::to_string(Percent(rgb.r)) + ";" +
               std::to_string(Percent(rgb.g)) + ";" + std::to_string(Percent(rgb.b));
    }
    std::vector<char> line(static_cast<std::size_t>(w));
    // A sixel character covers 6 rows of one column in one colour, so the picture goes out in
    // bands of 6 rows, and each band once for each colour found in it.
    for (int band = y0; band < y1; band += 6) {
        bool inBand[16] = {};
        for (int y = band; y < std::min(band + 6, y1); ++y) {
            for (int x = x0; x < x1; x += s) inBand[colourAt(x, y)] = true;
        }
        bool firstColour = true;
        for (int c = 0; c < 16; ++c) {
            if (!inBand[c]) continue;
            // Returns to the band's left edge, so that the next colour is laid over the same rows.
            if (!firstColour) out += '$';
            firstColour = false;
            out += "#" + std::to_string(c);
            int end = 0;
            for (int x = x0; x < x1; ++x) {
                int bits = 0;
                // The last band may be shorter than 6 rows; bits below the rectangle stay clear.
                for (int k = 0; k < 6 && band + k < y1; ++k) {
                    if (colourAt(x, band + k) == c) bits |= 1 << k;
                }
                // Bit 0 is the top row. Rows 0 and 2 set give 63 + 5, the character 'D'.
                line[static_cast<std::size_t>(x - x0)] = static_cast<char>(63 + bits);
                // Blanks after the colour's last pixel are not sent.
                if (bits) end = x - x0 + 1;
            }
            for (int i = 0; i < end;) {
                int run = 1;
                while (i + run < end && line[static_cast<std::size_t>(i + run)] == line[static_cast<std::size_t>(i)]) ++run;
                // A repeat takes at least 3 characters, such as "!4~", so shorter runs are written
                // out.
                if (run >= 4) {
                    out += "!" + std::to_string(run);
                    out += line[static_cast<std::size_t>(i)];
                } else {
                    out.append(static_cast<std::size_t>(run), line[static_cast<std::size_t>(i)]);
                }
                i += run;
            }
        }
        // Moves down one band; after the last band it would carry the cursor below the rectangle.
        if (band + 6 < y1) out += '-';
    }
    out += "\x1b\\";
    return out;
}

std::string TerminalImage::Update(const Console& screen, int top, int left, int termColumns, int termRows) {
    int columns = 0, rows = 0, scale = 1;
    if (!Fit(screen.width, screen.height, termColumns, termRows, columns, rows, scale)) return {};
    const bool full = mode_ != screen.screenMode || top != top_ || left != left_ || scale != scale_;
    if (full) {
        mode_ = screen.screenMode;
        top_ = top;
        left_ = left;
        scale_ = scale;
        columns_ = columns;
        rows_ = rows;
        std::fill(shown_.begin(), shown_.end(), 0xFF);
    }
    // See docs/deliberate.md, V10.
    try {
        return Changes(screen, full);
    } catch (...) {
        // Out of memory half way: nothing is taken as shown, the next
        // update sends everything.
        mode_ = -1;
        throw;
    }
}

std::string TerminalImage::Changes(const Console& screen, bool full) {
    const int W = screen.width, H = screen.height, scale = scale_, columns = columns_, rows = rows_;
    const int top = top_, left = left_;
    // The rectangles that changed: runs of changed text cells in a row of
    // them, runs of the same columns in neighbouring rows merged, each cut
    // down to the pixels that changed in it.
    struct Rect {
        int x0, y0, x1, y1;
    };
    std::vector<Rect> rects;
    const int cellH = screen.cellHeight, tilesAcross = W / 8, tilesDown = H / cellH;
    std::vector<Rect> open;  // runs of the row of cells above, still growing
    for (int ty = 0; ty < tilesDown; ++ty) {
        std::vector<Rect> runs;
        for (int tx = 0; tx < tilesAcross; ++tx) {
            bool changed = false;
            for (int y = ty * cellH; y < (ty + 1) * cellH && !changed; ++y) {
                const std::size_t at = static_cast<std::size_t>(y) * W + static_cast<std::size_t>(tx) * 8;
                changed = !std::equal(&screen.picture[at], &screen.picture[at] + 8, &shown_[at]);
            }
            if (!changed) continue;
            if (!runs.empty() && runs.back().x1 == tx * 8) {
                runs.back().x1 += 8;
            } else {
                runs.push_back({tx * 8, ty * cellH, tx * 8 + 8, (ty + 1) * cellH});
            }
        }
        std::vector<Rect> next;
        for (Rect run : runs) {
            bool merged = false;
            for (Rect& o : open) {
                if (o.x0 == run.x0 && o.x1 == run.x1 && o.y1 == run.y0) {
                    o.y1 = run.y1;
                    next.push_back(o);
                    o.x1 = o.x0;  // taken
                    merged = true;
                    break;
                }
            }
            if (!merged) next.push_back(run);
        }
        for (const Rect& o : open) {
            if (o.x1 > o.x0) rects.push_back(o);
        }
        open = std::move(next);
    }
    for (const Rect& o : open) rects.push_back(o);
    if (rects.empty()) return {};
    std::string out;
    if (protocol_ == Protocol::Kitty && full) out = Remove() + MoveTo(top, left) + KittyRectangle(screen, 0, 0, W, H, true);
    for (Rect r : rects) {
        // Down to the pixels that changed.
        int x0 = r.x1, x1 = r.x0, y0 = r.y1, y1 = r.y0;
        for (int y = r.y0; y < r.y1; ++y) {
            const std::uint8_t* now = &screen.picture[static_cast<std::size_t>(y) * W];
            const std::uint8_t* was = &shown_[static_cast<std::size_t>(y) * W];
            for (int x = r.x0; x < r.x1; ++x) {
                if (now[x] == was[x]) continue;
                x0 = std::min(x0, x);
                x1 = std::max(x1, x + 1);
                y0 = std::min(y0, y);
                y1 = y + 1;
            }
        }
        if (protocol_ == Protocol::Kitty) {
            if (!full) out += KittyRectangle(screen, x0, y0, x1, y1, false);
            continue;
        }
        // Sixel: the terminal cells over the rectangle, drawn whole.
        const int c0 = x0 * scale / cellWidth_, r0 = y0 * scale / cellHeight_;
        const int c1 = std::min(columns, (x1 * scale + cellWidth_ - 1) / cellWidth_);
        const int r1 = std::min(rows, (y1 * scale + cellHeight_ - 1) / cellHeight_);
        const int sx0 = c0 * cellWidth_, sy0 = r0 * cellHeight_;
        const int sx1 = std::min(c1 * cellWidth_, W * scale), sy1 = std::min(r1 * cellHeight_, H * scale);
        out += MoveTo(top + r0, left + c0) + Sixel(screen, sx0, sy0, sx1, sy1);
    }
    if (protocol_ == Protocol::Kitty && !full) out += "\x1b_Ga=a,c=1,i=" + std::to_string(kImageId) + ",q=2\x1b\\";
    // The terminal shows the whole picture now (a sixel cell's edge may
    // carry a pixel a little further; it is drawn in its new colour).
    std::copy_n(screen.picture.begin(), static_cast<std::size_t>(W) * H, shown_.begin());
    return out;
}

}  // namespace tilepad
