#include "console/screen.h"

#include <algorithm>
#include <new>
#include <type_traits>
#include <cstring>

#include "base/errors.h"
#include "console/glyphs.h"
#include "base/number_text.h"

namespace tilepad {

Console console;

namespace {

// The colour the system console writes the end's messages in.
constexpr int kConsoleOutputColour = 7;

// Width must equal columns times 8, and height rows times cellHeight, as glyphs are placed by that
// arithmetic: 40 x 8 = 320 and 25 x 8 = 200 in mode 7.
void SelectGeometry(int mode) {
    console.screenMode = static_cast<std::uint8_t>(mode);
    if (mode == 7) {
        console.width = 320;
        console.height = 200;
        console.columns = 40;
        console.rows = 25;
        console.cellHeight = 8;
    } else if (mode == 12) {
        console.width = 640;
        console.height = 480;
        console.columns = 80;
        console.rows = 30;
        console.cellHeight = 16;
    } else {
        // The text console of start-up: nothing of it is drawn.
        console.width = 0;
        console.height = 0;
        console.columns = 80;
        console.rows = 25;
        console.cellHeight = 16;
    }
}

// Uses the current width and height, so the geometry must be selected first. The memo is forgotten
// because the colours it holds for the cells no longer match the pixels.
void ClearPicture() {
    std::fill_n(console.picture.begin(), static_cast<std::size_t>(console.width) * console.height, 0);
    console.pictureChanged = true;
    console.boxMemo.Forget();
}

// Glyph row bits to eight pixel masks (0xFF where the bit is set), leftmost
// pixel first in memory.
struct RowMasks {
    std::array<std::uint64_t, 256> mask{};
    constexpr RowMasks() {
        for (int bits = 0; bits < 256; ++bits) {
            std::uint64_t m = 0;
            // Bit 0x80 goes to the lowest byte, which is first in memory on a little-endian
            // machine. Bits 0x81 give 0xFF000000000000FF: the first and last pixels set.
            for (int c = 0; c < 8; ++c)
                if (bits & (0x80 >> c)) m |= std::uint64_t{0xFF} << (8 * c);
            mask[bits] = m;
        }
    }
};
constexpr RowMasks kRowMasks;

// The copy through memcpy allows any address, since the pixel runs need not start on an 8-byte
// boundary.
std::uint64_t Load8(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
void Store8(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

// Fills `rows` runs of n pixels, one picture row apart. Runs of 8 to 16
// pixels (every cell box and marker) take two overlapping 8-byte stores and
// count as a change without reading the pixels first: a read would stall on
// the neighbouring box's edge written just before. Longer runs are compared
// first. True when pixels may have changed.
bool FillRows(std::uint8_t* start, std::size_t n, int rows, std::size_t stride, std::uint8_t colour) {
    if (n >= 8 && n <= 16) {
        // The multiplication repeats the colour in all eight bytes: 5 becomes 0x0505050505050505.
        const std::uint64_t pattern = 0x0101010101010101ull * colour;
        for (int r = 0; r < rows; ++r, start += stride) {
            Store8(start, pattern);
            // The second store ends exactly at the run's last pixel. For 9 pixels it starts at
            // offset 1 and overlaps the first by seven; for 16 it starts at offset 8 with no
            // overlap.
            Store8(start + n - 8, pattern);
        }
        return true;
    }
    bool changed = false;
    for (int r = 0; r < rows; ++r, start += stride) {
        if (std::find_if(start, start + n, [colour](std::uint8_t p) { return p != colour; }) == start + n) continue;
        std::memset(start, colour, n);
        changed = true;
    }
    return changed;
}

void CentreLastPoint() {
    console.lastPointX = console.width / 2;
    console.lastPointY = console.height / 2;
}

bool HasPicture() { return console.screenMode == 7 || console.screenMode == 12; }

}  // namespace

void ResetConsole(Host* host) {
    // See docs/deliberate.md, M9.
    // Made fresh in its own storage: one on the stack is a third of a
    // megabyte, which a tight address-space limit cannot give, and a fresh
    // copy kept aside to copy from would be a third of a megabyte more of
    // the editor's memory from its start.
    // Nothing in it allocates or needs destroying.
    static_assert(std::is_trivially_destructible_v<Console>);
    new (&console) Console();
    console.host = host;
    SelectGeometry(0);
}

void SetScreenMode(int mode, const Site& site) {
    // Asking for the current mode does nothing at all: picture, palette, colour and cursor stay as
    // they are.
    if (mode == console.screenMode) return;
    if (mode != 7 && mode != 12 && mode != 0) RaiseError(err::IllegalFunctionCall, site);
    // The geometry comes first, because both the clearing and the centring below read the new
    // width and height.
    SelectGeometry(mode);
    ClearPicture();
    console.palette = kDefaultPalette;
    console.textColour = 15;
    console.cursorRow = 1;
    console.cursorColumn = 1;
    CentreLastPoint();
}

// Unlike a mode change, this keeps the palette and the text colour.
void ClearScreen(const Site&) {
    if (HasPicture()) ClearPicture();
    console.cursorRow = 1;
    console.cursorColumn = 1;
    CentreLastPoint();
}

namespace {

// The editor's own boxes in screen mode 7: one cell (9 x 17 pixels at an
// 8 x 16 step), filled on every pass for every non-empty cell.
void FillCellBox(int x, int y, std::uint8_t paint) {
    const int bx = x >> 3, by = y >> 4;
    if (console.boxMemo.Colour(bx, by) == paint) return;  // already wholly its colour
    // Boxes of neighbouring cells share an edge, as each is one pixel larger than the step. At y =
    // 192 only 200 - 192 = 8 rows are left, so the box is cut there.
    const int rows = std::min(17, console.height - y);
    const std::uint64_t pattern = 0x0101010101010101ull * paint;
    std::uint8_t* p = &console.picture[static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x)];
    if (x + 8 < 320) {
        for (int r = 0; r < rows; ++r, p += 320) {
            Store8(p, pattern);
            p[8] = paint;
        }
    } else {
        for (int r = 0; r < rows; ++r, p += 320) Store8(p, pattern);  // the right edge clips the ninth column
    }
    console.pictureChanged = true;
    console.boxMemo.Filled(bx, by, static_cast<std::int8_t>(paint));
}

}  // namespace

void FillBox(int x, int y, int dx, int dy, int colour, const Site& site) {
    // The short path takes only boxes lying exactly on the cell grid, x a multiple of 8 and y of
    // 16. The unsigned casts turn negative values into large ones, so one comparison checks both
    // ends of each range.
    if (console.screenMode == 7 && dx == 8 && dy == 16 && ((x | y) & 7) == 0 && (y & 15) == 0 &&
        static_cast<unsigned>(x) < 320 && static_cast<unsigned>(y) < 200 && static_cast<unsigned>(colour) < 256) {
        console.lastPointX = x + dx;
        console.lastPointY = y + dy;
        FillCellBox(x, y, static_cast<std::uint8_t>(std::min(colour, 15)));
        return;
    }
    if (!HasPicture() || colour < 0 || colour > 255) RaiseError(err::IllegalFunctionCall, site);
    const auto paint = static_cast<std::uint8_t>(std::min(colour, 15));
    // The last point is the far corner before clipping, and it moves even if no part of the box is
    // on the picture.
    console.lastPointX = x + dx;
    console.lastPointY = y + dy;
    int x1 = std::min(x, x + dx), x2 = std::max(x, x + dx);
    int y1 = std::min(y, y + dy), y2 = std::max(y, y + dy);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    // Both corners belong to the box, so the limits are the last pixel's coordinates. With x = -3
    // and dx = 8 the span -3 to 5 is cut to 0 to 5, six pixels.
    x2 = std::min(x2, console.width - 1);
    y2 = std::min(y2, console.height - 1);
    if (x1 > x2 || y1 > y2) return;
    const bool changed = FillRows(&console.Pixel(x1, y1), static_cast<std::size_t>(x2 - x1 + 1), y2 - y1 + 1,
                                  static_cast<std::size_t>(console.width), paint);
    if (changed) {
        console.pictureChanged = true;
        console.boxMemo.Touched(x1, y1, x2, y2);
    }
}

void SetTextPosition(int row, int column, const Site& site) {
    // The column one past the right edge, which writing can reach, is refused here. The check
    // precedes both assignments, so a refused call leaves the cursor alone.
    if (row < 1 || row > console.rows || column < 1 || column > console.columns) {
        RaiseError(err::IllegalFunctionCall, site);
    }
    console.cursorRow = row;
    console.cursorColumn = column;
}

void SetTextColour(int colour, const Site& site) {
    if (colour < 0 || colour > 15) RaiseError(err::IllegalFunctionCall, site);
    console.textColour = colour;
}

void LineEnd() {
    console.cursorColumn = 1;
    const int bottom = console.WindowBottomRow();
    if (console.cursorRow < bottom) {
        ++console.cursorRow;
        return;
    }
    // Also pulls a cursor that stood below the window back to its bottom row; the scroll then
    // happens all the same.
    console.cursorRow = bottom;
    if (!HasPicture()) return;
    // Text rows 2 to the window's bottom row move up one row; the last row
    // stays as it is.
    const int h = console.cellHeight;
    const std::size_t rowBytes = static_cast<std::size_t>(console.width) * h;
    std::uint8_t* base = console.picture.data();
    // Source and target overlap, which memmove permits and memcpy does not. With bottom at 24 in
    // mode 7, 23 rows of 320 x 8 = 2560 bytes move up, and row 24 is then cleared to colour 0.
    std::memmove(base, base + rowBytes, rowBytes * (bottom - 1));
    std::memset(base + rowBytes * (bottom - 1), 0, rowBytes);
    console.pictureChanged = true;
    console.boxMemo.Forget();
}

void WriteCharacter(std::uint8_t code) {
    // The wrap waits for the next character, so filling the last column does not scroll by itself.
    if (console.cursorColumn > console.columns) LineEnd();
    if (HasPicture()) {
        const int h = console.cellHeight;
        const std::uint8_t* glyph = Glyph(h, code);
        const int x0 = (console.cursorColumn - 1) * 8;
        const int y0 = (console.cursorRow - 1) * h;
        const std::uint64_t ink = 0x0101010101010101ull * static_cast<std::uint8_t>(console.textColour);
        bool changed = false;
        for (int r = 0; r < h; ++r) {
            std::uint8_t* row = &console.Pixel(x0, y0 + r);
            // Pixels outside the glyph become 0, so the old cell content is replaced, background
            // included. Glyph bits 0x80 in colour 15 give one pixel of 15 and seven of 0.
            const std::uint64_t value = kRowMasks.mask[glyph[r]] & ink;
            changed |= Load8(row) != value;
            Store8(row, value);
        }
        if (changed) {
            console.pictureChanged = true;
            console.boxMemo.Touched(x0, y0, x0 + 7, y0 + h - 1);
        }
    }
    ++console.cursorColumn;
}

// A second call with the same code, cell and text colour restores the pixels, which is how the
// line editor removes its cursor glyph. The cursor does not move, and in pending wrap nothing is
// drawn.
void XorGlyphAtCursor(std::uint8_t code) {
    if (!HasPicture() || console.cursorColumn > console.columns) return;
    const int h = console.cellHeight;
    const std::uint8_t* glyph = Glyph(h, code);
    const int x0 = (console.cursorColumn - 1) * 8;
    const int y0 = (console.cursorRow - 1) * h;
    const auto ink = static_cast<std::uint8_t>(console.textColour);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < 8; ++c) {
            if (glyph[r] & (0x80 >> c)) console.Pixel(x0 + c, y0 + r) ^= ink;
        }
    }
    if (ink != 0) {
        console.pictureChanged = true;
        console.boxMemo.Touched(x0, y0, x0 + 7, y0 + h - 1);
    }
}

namespace {

// Text that does not fit in the rest of the row starts on the next one. At column 38 of 40 three
// cells are free, so four characters move down. From column 1 longer text just wraps as it is
// written.
void ApplyFitRule(std::size_t length) {
    const int free = std::max(0, console.columns - (console.cursorColumn - 1));
    if (length > static_cast<std::size_t>(free) && console.cursorColumn > 1) LineEnd();
}

void WriteItem(std::string_view text) {
    ApplyFitRule(text.size());
    for (char c : text) WriteCharacter(static_cast<std::uint8_t>(c));
}

}  // namespace

void PrintText(std::string_view text, bool lineEnd, const Site&) {
    WriteItem(text);
    if (lineEnd) LineEnd();
}

void PrintNumber(int value, const Site&) {
    // The trailing blank counts towards the fit, so a number that would fit without it can still
    // move to the next row.
    WriteItem(NumberText(value) + " ");
    LineEnd();
}

// Never waits for a key: returns an empty string if no usable event is buffered, one character for
// a plain key, or a zero character and the scan code for a listed extended key. Events skipped on
// the way are lost.
std::string PollKey() {
    console.host->BeforeKeyboardAsk(console, KeyboardAsk::Poll);
    Keyboard& keyboard = console.keyboard;
    while (keyboard.HasEvent()) {
        KeyEvent event = keyboard.TakeEvent();
        if (event.noText) continue;
        if (event.character != 0) return std::string(1, static_cast<char>(event.character));
        if (IsListedExtendedScan(event.scan)) {
            return std::string{'\0', static_cast<char>(event.scan)};
        }
    }
    return std::string();
}

// Takes nothing from the key buffer, so the same key can still be delivered by PollKey.
std::uint8_t ReadScanCode() {
    console.host->BeforeKeyboardAsk(console, KeyboardAsk::ScanCode);
    return console.keyboard.LastScanCode();
}

// Returns the event unfiltered, Ctrl-Break and unlisted extended keys included, unlike PollKey.
// The host is asked again on each turn; an exception it throws is the only other way out.
KeyEvent WaitForKeyEvent() {
    for (;;) {
        console.host->BeforeKeyboardAsk(console, KeyboardAsk::KeyWait);
        if (console.keyboard.HasEvent()) return console.keyboard.TakeEvent();
    }
}

void WriteConsoleOutput(std::string_view bytes) {
    const int colour = console.textColour;
    console.textColour = kConsoleOutputColour;
    for (char c : bytes) {
        if (c == '\r') {
            console.cursorColumn = 1;
        } else if (c == '\n') {
            // LineEnd also returns to column 1, so a line feed without a carriage return starts a
            // new line just the same.
            LineEnd();
        } else {
            WriteCharacter(static_cast<std::uint8_t>(c));
        }
    }
    // The caller's colour comes back, so text written later is not affected by the message.
    console.textColour = colour;
}

void HostKeyDown(HostKey key, bool repeat, const LayoutKey& layout) {
    // The beep tells the user that the buffer was full and the key event was dropped.
    if (!console.keyboard.Press(key, repeat, layout)) Beep();
}

void HostKeyUp(HostKey key) { console.keyboard.Release(key); }

void Beep() {
    if (console.host) console.host->Beep();
}

}  // namespace tilepad
