// Placing ground (one cell per column) and placing or removing the three
// item kinds, at most MaxItemsPerKind of each.
#pragma once

#include "level/level.h"

namespace tilepad {

// True when the level's cells or counts changed.
bool PlaceItem(Level& level, CellKind kind);

}  // namespace tilepad
