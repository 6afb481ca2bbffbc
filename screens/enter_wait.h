// The wait at the end of a screen: watch the last scan code until it is the
// Enter press code, taking nothing out of the key buffer.
#pragma once

namespace tilepad {

void WaitForEnterPress();

// The same for a message the designer must read (a failure): an Enter still
// down from the prompt does not count, only a press after it was let go.
void WaitForNewEnterPress();

}  // namespace tilepad
