// Filling cell boxes skips boxes already in their colour; whatever the order
// of fills, text and scrolling, the picture must be what plain filling gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "console/screen.h"
#include "platform/headless/headless_host.h"

namespace tilepad {
namespace {

struct Reference {
    std::vector<std::uint8_t> picture = std::vector<std::uint8_t>(320 * 200, 0);
    void Fill(int x, int y, int dx, int dy, int colour) {
        for (int py = std::max(0, std::min(y, y + dy)); py <= std::min(199, std::max(y, y + dy)); ++py)
            for (int px = std::max(0, std::min(x, x + dx)); px <= std::min(319, std::max(x, x + dx)); ++px)
                picture[py * 320 + px] = static_cast<std::uint8_t>(std::min(colour, 15));
    }
};

TEST(BoxMemo, RandomFillsAndTextMatchPlainFilling) {
    HeadlessHost host{Script{}};
    ResetConsole(&host);
    SetScreenMode(7);
    Reference reference;
    std::mt19937 random(12345);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const int colours[] = {0, 2, 4, 5, 7, 10};
    for (int step = 0; step < 20000; ++step) {
        const int what = pick(0, 9);
        if (what < 7) {
            // Mostly cell boxes of a few colours, so boxes are often skipped.
            const int x = pick(0, 39) * 8, y = pick(0, 12) * 16, c = colours[pick(0, 5)];
            FillBox(x, y, 8, 16, c);
            reference.Fill(x, y, 8, 16, c);
        } else if (what == 7) {
            const int x = pick(0, 319), y = pick(0, 199), c = colours[pick(0, 5)];
            FillBox(x, y, 5, 5, c);
            reference.Fill(x, y, 5, 5, c);
        } else {
            // A character: compare its cell afterwards and take it over.
            SetTextPosition(pick(1, 25), pick(1, 40));
            SetTextColour(pick(1, 15));
            const int row = console.cursorRow, column = console.cursorColumn;
            WriteCharacter(static_cast<std::uint8_t>(pick(33, 126)));
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c) {
                    const int px = (column - 1) * 8 + c, py = (row - 1) * 8 + r;
                    reference.picture[py * 320 + px] = console.Pixel(px, py);
                }
        }
        if (step % 997 == 0) {
            SetTextPosition(24, 1);
            LineEnd();  // scrolls the text window
            std::copy(console.picture.begin(), console.picture.begin() + 320 * 200, reference.picture.begin());
        }
        ASSERT_TRUE(std::equal(reference.picture.begin(), reference.picture.end(), console.picture.begin()))
            << "after step " << step;
    }
}

}  // namespace
}  // namespace tilepad
