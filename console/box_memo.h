// Which cell-sized boxes (8 pixel steps across, 16 down, 9 x 17 pixels) are
// known to be wholly one colour on the screen right now. The editor fills
// every non-empty cell on every pass; a box already in its colour needs no
// work, which keeps a pass close to the cost of writing its pixels once.
#pragma once

#include <array>
#include <cstdint>

namespace tilepad {

class BoxMemo {
public:
    static constexpr int kColumns = 40;
    static constexpr int kRows = 13;
    static constexpr std::int8_t kUnknown = -1;

    BoxMemo() { Forget(); }
    void Forget() { colour_.fill(kUnknown); }

    // The box at (bx * 8, by * 16) is wholly `colour`, or kUnknown.
    std::int8_t Colour(int bx, int by) const { return colour_[Index(bx, by)]; }

    // The box was just filled with colour: its neighbours, which share an
    // edge or corner with it, are no longer wholly theirs unless alike.
    void Filled(int bx, int by, std::int8_t colour) {
        for (int dy = -1; dy <= 1; ++dy) {
            std::int8_t* row = &colour_[Index(bx - 1, by + dy)];
            for (int dx = 0; dx < 3; ++dx) row[dx] = row[dx] == colour ? colour : kUnknown;
        }
        colour_[Index(bx, by)] = colour;
    }

    // Pixels in x1..x2, y1..y2 changed in some other way.
    void Touched(int x1, int y1, int x2, int y2);

private:
    // One spare box on every side, so neighbours always exist.
    static constexpr int kStride = kColumns + 2;
    static int Index(int bx, int by) { return (by + 1) * kStride + bx + 1; }
    std::array<std::int8_t, kStride * (kRows + 2)> colour_{};
};

}  // namespace tilepad
