// The picture scaled into the window: the 4:3 shape of the original display,
// letterboxed in black, sampled with a box filter per axis so that every
// source pixel gets the same share of the window. At an integer step each
// source pixel becomes an exact block; elsewhere only the rows and columns
// on a boundary between two source pixels are blended. Plain C++: each host
// hands in its own pixel memory (the window's surface, the page's canvas).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "console/palette.h"

namespace tilepad {

struct Console;

struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool Empty() const { return w <= 0 || h <= 0; }
};

// The largest 4:3 rectangle that fits the window, centred.
PixelRect FitFourByThree(int windowWidth, int windowHeight);

// How one output pixel is made from a run of source pixels along one axis.
// The weights of a run add up to 256.
class AxisTaps {
public:
    void Build(int sourceSize, int outputSize);

    int SourceSize() const { return sourceSize_; }
    int OutputSize() const { return static_cast<int>(first_.size()); }
    int MaxTaps() const { return maxTaps_; }
    int First(int out) const { return first_[out]; }
    int Count(int out) const { return count_[out]; }
    const std::uint16_t* Weights(int out) const { return &weights_[weightStart_[out]]; }
    // The output pixels that a source pixel has a share in.
    int FirstOutputOf(int source) const { return outFirst_[source]; }
    int LastOutputOf(int source) const { return outLast_[source]; }

private:
    int sourceSize_ = 0;
    int maxTaps_ = 0;
    std::vector<int> first_;
    std::vector<std::uint8_t> count_;
    std::vector<int> weightStart_;
    std::vector<std::uint16_t> weights_;
    std::vector<int> outFirst_, outLast_;
};

// Where the scaled picture goes: a block of pixels in the window surface's
// format (8-bit channels shifted into place, lower bits dropped for formats
// with fewer bits).
struct PixelTarget {
    std::uint8_t* pixels = nullptr;
    int pitch = 0;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 4;
    int rShift = 16, gShift = 8, bShift = 0;
    int rLoss = 0, gLoss = 0, bLoss = 0;
    // Bits set in every picture pixel (an alpha channel that must be opaque).
    std::uint32_t opaque = 0;
};

class PictureScaler {
public:
    // Draws what changed since the last call into the target and returns the
    // part of the target that changed (empty when nothing did). Everything is
    // drawn again, letterbox included, when `full` is set or the picture's
    // size, the palette or the target's size changed.
    PixelRect Render(const Console& screen, const PixelTarget& target, bool full);

    const PixelRect& PictureArea() const { return area_; }

private:
    bool Prepare(const Console& screen, const PixelTarget& target);
    PixelRect ChangedSource(const Console& screen) const;
    void Draw(const Console& screen, const PixelTarget& target, PixelRect out);
    void ScaleRow(const Console& screen, int sourceRow, int x0, int x1, std::uint16_t* rgb) const;

    int sourceWidth_ = 0, sourceHeight_ = 0;
    int targetWidth_ = 0, targetHeight_ = 0;
    std::array<Rgb, 16> palette_{};
    PixelRect area_;
    AxisTaps columns_, rows_;
    std::vector<std::uint8_t> shown_;        // the picture as last drawn
    std::vector<std::uint16_t> rowCache_;    // horizontally scaled source rows, 3 channels
    std::vector<int> rowCacheSource_;
};

}  // namespace tilepad
