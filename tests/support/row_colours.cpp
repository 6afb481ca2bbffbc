/*
 * Collects the distinct non-zero colours among the pixels of one text row.
 */
#include "support/row_colours.h"

namespace tilepad::testing {

std::set<int> RowColours(const Console& screen, int row) {
    std::set<int> colours;
    // Rows count from 1: with cells 8 high, row 2 is y 8 to 15.
    for (int y = (row - 1) * screen.cellHeight; y < row * screen.cellHeight; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            if (screen.Pixel(x, y) != 0) colours.insert(screen.Pixel(x, y));
        }
    }
    return colours;
}

}  // namespace tilepad::testing
