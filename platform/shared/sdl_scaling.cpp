/*
 * Scales the console's palette-indexed picture into a window's pixels, centred at 4:3, by
 * weighting each source pixel with the area it covers. Render is the entry: Prepare rebuilds the
 * weight tables when sizes or palette change, ChangedSource finds what differs from the picture
 * last drawn, and Draw blends the affected output pixels. Widths are blended first, in ScaleRow,
 * and heights after that, in Draw. The copy in shown_ must match what the target holds, so it is
 * updated after each drawing.
 */
#include "platform/shared/sdl_scaling.h"

#include <algorithm>
#include <cstring>

#include "console/screen.h"

namespace tilepad {

PixelRect FitFourByThree(int windowWidth, int windowHeight) {
    if (windowWidth <= 0 || windowHeight <= 0) return {};
    // The height first, then the width from it, so that a width that does
    // not divide by 4 never gives a picture a little wider than 4:3.
    const int h = std::min(windowHeight, windowWidth * 3 / 4);
    // A window of 1001 by 900 gives h = 750 and w = 1000, placed at x = 0 and y = 75. A window 1
    // wide gives height 0, so no picture fits.
    const int w = std::min(windowWidth, h * 4 / 3);
    return {(windowWidth - w) / 2, (windowHeight - h) / 2, w, h};
}

// Records for each output pixel the run of source pixels under it and their weights, which add up
// to 256. It also records the reverse, the outputs each source pixel touches. With 2 source and 3
// output pixels, output 1 spans 2 to 4 while the source pixels span 0 to 3 and 3 to 6, so each
// weighs 128.
void AxisTaps::Build(int sourceSize, int outputSize) {
    sourceSize_ = sourceSize;
    maxTaps_ = 0;
    first_.assign(static_cast<std::size_t>(outputSize), 0);
    count_.assign(static_cast<std::size_t>(outputSize), 0);
    weightStart_.assign(static_cast<std::size_t>(outputSize), 0);
    weights_.clear();
    // The starting values lie beyond either end, so the first output that touches a source pixel
    // replaces both.
    outFirst_.assign(static_cast<std::size_t>(sourceSize), outputSize);
    outLast_.assign(static_cast<std::size_t>(sourceSize), -1);
    // Measured in units where a source pixel is outputSize long and an
    // output pixel sourceSize long, both spans are whole numbers.
    const long long s = sourceSize, d = outputSize;
    for (int out = 0; out < outputSize; ++out) {
        const long long start = out * s, end = start + s;
        const int a = static_cast<int>(start / d);
        // The end is exclusive. Without the - 1, the last output pixel would reach one source
        // pixel past the picture.
        const int b = static_cast<int>((end - 1) / d);
        first_[out] = a;
        count_[out] = static_cast<std::uint8_t>(std::min(b - a + 1, 255));
        weightStart_[out] = static_cast<int>(weights_.size());
        int sum = 0;
        std::size_t largest = weights_.size();
        std::uint16_t largestWeight = 0;
        for (int src = a; src < a + count_[out]; ++src) {
            const long long overlap = std::min(end, (src + 1) * d) - std::max(start, src * d);
            // The overlap as a share of 256, rounded to nearest. Three source pixels in one output
            // pixel give 85 each, 255 together, and the correction below makes the first 86.
            const auto w = static_cast<std::uint16_t>((overlap * 256 + s / 2) / s);
            if (w > largestWeight) {
                largest = weights_.size();
                largestWeight = w;
            }
            weights_.push_back(w);
            sum += w;
            // Noted even when the weight rounds to 0, so a changed source pixel may redraw
            // slightly more than needed but not less.
            outFirst_[src] = std::min(outFirst_[src], out);
            outLast_[src] = std::max(outLast_[src], out);
        }
        // Rounding must not brighten or darken a pixel: the largest share
        // takes the difference.
        weights_[largest] = static_cast<std::uint16_t>(weights_[largest] + (256 - sum));
        maxTaps_ = std::max<int>(maxTaps_, count_[out]);
    }
}

// Returns true when anything was rebuilt, which makes Render draw everything. The palette has to
// count as a change because ChangedSource compares colour numbers, which stay the same when a
// colour is redefined.
bool PictureScaler::Prepare(const Console& screen, const PixelTarget& target) {
    const bool same = screen.width == sourceWidth_ && screen.height == sourceHeight_ &&
                      target.width == targetWidth_ && target.height == targetHeight_ &&
                      std::memcmp(palette_.data(), screen.palette.data(), sizeof palette_) == 0;
    if (same) return false;
    // See docs/deliberate.md, V10.
    // Everything allocated first: out of memory leaves the scaler as it was,
    // never taking the new sizes with the old tables.
    const PixelRect area = FitFourByThree(target.width, target.height);
    AxisTaps columns, rows;
    if (screen.width > 0 && screen.height > 0 && !area.Empty()) {
        columns.Build(screen.width, area.w);
        rows.Build(screen.height, area.h);
    }
    std::vector<std::uint8_t> shown(static_cast<std::size_t>(screen.width) * screen.height, 0);
    sourceWidth_ = screen.width;
    sourceHeight_ = screen.height;
    targetWidth_ = target.width;
    targetHeight_ = target.height;
    palette_ = screen.palette;
    area_ = area;
    columns_ = std::move(columns);
    rows_ = std::move(rows);
    shown_.swap(shown);
    return true;
}

// Gives the one smallest rectangle that holds every changed pixel, or an empty one when nothing
// changed. It relies on Prepare having matched shown_ to the screen's size.
PixelRect PictureScaler::ChangedSource(const Console& screen) const {
    int x0 = sourceWidth_, x1 = -1, y0 = -1, y1 = -1;
    const auto w = static_cast<std::size_t>(sourceWidth_);
    for (int y = 0; y < sourceHeight_; ++y) {
        const std::uint8_t* now = &screen.picture[y * w];
        const std::uint8_t* was = &shown_[y * w];
        if (std::memcmp(now, was, w) == 0) continue;
        if (y0 < 0) y0 = y;
        y1 = y;
        // Neither search needs a bound: memcmp has found a difference in this row, and both stop
        // at it at the latest.
        int left = 0;
        while (now[left] == was[left]) ++left;
        int right = sourceWidth_ - 1;
        while (now[right] == was[right]) --right;
        x0 = std::min(x0, left);
        x1 = std::max(x1, right);
    }
    if (y0 < 0) return {};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Writes three 16-bit sums per output pixel, still multiplied by 256. As the weights add up to
// 256, the largest is 255 * 256 = 65280, which fits.
void PictureScaler::ScaleRow(const Console& screen, int sourceRow, int x0, int x1, std::uint16_t* rgb) const {
    const std::uint8_t* src = &screen.picture[static_cast<std::size_t>(sourceRow) * sourceWidth_];
    for (int ox = x0; ox <= x1; ++ox, rgb += 3) {
        const int first = columns_.First(ox);
        const int n = columns_.Count(ox);
        const std::uint16_t* w = columns_.Weights(ox);
        unsigned r = 0, g = 0, b = 0;
        for (int t = 0; t < n; ++t) {
            const Rgb& c = palette_[src[first + t] & 15];
            r += w[t] * c.r;
            g += w[t] * c.g;
            b += w[t] * c.b;
        }
        rgb[0] = static_cast<std::uint16_t>(r);
        rgb[1] = static_cast<std::uint16_t>(g);
        rgb[2] = static_cast<std::uint16_t>(b);
    }
}

// Draws the rectangle out, given relative to the picture area and not to the window. There must be
// a picture: with no taps, ring would be 0 and the slot calculation would divide by it.
void PictureScaler::Draw(const Console& screen, const PixelTarget& target, PixelRect out) {
    const int ring = rows_.MaxTaps();
    const auto rowLength = static_cast<std::size_t>(out.w) * 3;
    rowCache_.resize(rowLength * ring);
    // Rows cached by an earlier call may hold other columns or an older picture, so each call
    // starts with none.
    rowCacheSource_.assign(static_cast<std::size_t>(ring), -1);
    auto scaledRow = [&](int sourceRow) {
        // An output row needs at most ring source rows in succession, and these fall into
        // different slots, so fetching one cannot overwrite another. Output rows that share a
        // source row reuse its scaled copy.
        const int slot = sourceRow % ring;
        std::uint16_t* row = &rowCache_[rowLength * slot];
        if (rowCacheSource_[slot] != sourceRow) {
            ScaleRow(screen, sourceRow, out.x, out.x + out.w - 1, row);
            rowCacheSource_[slot] = sourceRow;
        }
        return row;
    };
    const int bpp = target.bytesPerPixel;
    // Drops the low bits a channel has no room for, then moves it into place. Red 255 with a loss
    // of 3 and a shift of 11 becomes 31 << 11 = F800h.
    auto pack = [&](unsigned r, unsigned g, unsigned b) {
        return static_cast<std::uint32_t>(((r >> target.rLoss) << target.rShift) |
                                          ((g >> target.gLoss) << target.gShift) |
                                          ((b >> target.bLoss) << target.bShift) | target.opaque);
    };
    std::vector<const std::uint16_t*> taps(static_cast<std::size_t>(ring));
    for (int oy = out.y; oy < out.y + out.h; ++oy) {
        const int first = rows_.First(oy);
        const int n = rows_.Count(oy);
        const std::uint16_t* w = rows_.Weights(oy);
        for (int t = 0; t < n; ++t) taps[t] = scaledRow(first + t);
        std::uint8_t* dst = target.pixels + static_cast<std::ptrdiff_t>(area_.y + oy) * target.pitch +
                            static_cast<std::ptrdiff_t>(area_.x + out.x) * bpp;
        for (int i = 0; i < out.w; ++i, dst += bpp) {
            unsigned c[3];
            if (n == 1) {
                // A single tap weighs 256, so this gives the same result as the general sum below,
                // without the multiplication.
                for (int k = 0; k < 3; ++k) c[k] = (taps[0][3 * i + k] + 128u) >> 8;
            } else {
                for (int k = 0; k < 3; ++k) {
                    unsigned acc = 0;
                    for (int t = 0; t < n; ++t) acc += static_cast<unsigned>(w[t]) * taps[t][3 * i + k];
                    // Both passes multiplied by 256, hence the shift by 16. Adding half of 65536
                    // first rounds to nearest.
                    c[k] = (acc + 32768u) >> 16;
                }
            }
            const std::uint32_t value = pack(c[0], c[1], c[2]);
            std::memcpy(dst, &value, static_cast<std::size_t>(bpp));
        }
    }
}

// Returns the rectangle of the target that was written, empty when none was. Unless full is set,
// the target must still hold the previous drawing, as only changed parts are painted over it.
PixelRect PictureScaler::Render(const Console& screen, const PixelTarget& target, bool full) {
    if (target.pixels == nullptr || target.width <= 0 || target.height <= 0) return {};
    // Prepare stands first so that it runs even when full is already true. The other way round,
    // the || would skip it and leave old tables in use.
    full = Prepare(screen, target) || full;
    const bool hasPicture = sourceWidth_ > 0 && sourceHeight_ > 0 && !area_.Empty();
    if (full) {
        // Clears the whole target, including the bars beside the picture, which Draw does not
        // touch.
        for (int y = 0; y < target.height; ++y) {
            std::memset(target.pixels + static_cast<std::ptrdiff_t>(y) * target.pitch, 0,
                        static_cast<std::size_t>(target.width) * target.bytesPerPixel);
        }
        if (hasPicture) {
            Draw(screen, target, {0, 0, area_.w, area_.h});
            std::copy_n(screen.picture.begin(), shown_.size(), shown_.begin());
        }
        return {0, 0, target.width, target.height};
    }
    if (!hasPicture) return {};
    const PixelRect src = ChangedSource(screen);
    if (src.Empty()) return {};
    // A source pixel can colour several output pixels, so the box grows to all that it touches. In
    // the 2 to 3 example, a change in source pixel 0 redraws outputs 0 and 1.
    const int ox0 = columns_.FirstOutputOf(src.x);
    const int ox1 = columns_.LastOutputOf(src.x + src.w - 1);
    const int oy0 = rows_.FirstOutputOf(src.y);
    const int oy1 = rows_.LastOutputOf(src.y + src.h - 1);
    const PixelRect out{ox0, oy0, ox1 - ox0 + 1, oy1 - oy0 + 1};
    Draw(screen, target, out);
    const auto w = static_cast<std::size_t>(sourceWidth_);
    // Whole rows are copied, though the box may be narrower: outside it the two pictures are equal
    // already.
    std::copy_n(screen.picture.begin() + static_cast<std::ptrdiff_t>(src.y * w), src.h * w,
                shown_.begin() + static_cast<std::ptrdiff_t>(src.y * w));
    return {area_.x + out.x, area_.y + out.y, out.w, out.h};
}

}  // namespace tilepad
