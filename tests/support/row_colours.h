// The colours other than black in one text row of the picture.
#pragma once

#include <set>

#include "console/screen.h"

namespace tilepad::testing {

std::set<int> RowColours(const Console& screen, int row);

}  // namespace tilepad::testing
