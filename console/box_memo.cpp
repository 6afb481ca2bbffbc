#include "console/box_memo.h"

#include <algorithm>

namespace tilepad {

void BoxMemo::Touched(int x1, int y1, int x2, int y2) {
    // Box bx spans pixel columns 8 bx to 8 bx + 8, box by rows 16 by to 16 by + 16.
    const int bx1 = std::max(0, (x1 - 8 + 7) / 8);
    const int bx2 = std::min(kColumns - 1, x2 / 8);
    const int by1 = std::max(0, (y1 - 16 + 15) / 16);
    const int by2 = std::min(kRows - 1, y2 / 16);
    for (int y = by1; y <= by2; ++y)
        for (int x = bx1; x <= bx2; ++x) colour_[Index(x, y)] = kUnknown;
}

}  // namespace tilepad
