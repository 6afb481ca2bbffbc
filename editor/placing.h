// Placing ground (one cell per column) and placing or removing the three
// item kinds, at most MaxItemsPerKind of each.
#pragma once

#include "level/level.h"

namespace tilepad {

void PlaceItem(Level& level, CellKind kind);

}  // namespace tilepad
