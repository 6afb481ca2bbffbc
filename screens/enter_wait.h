// The wait at the end of a screen: watch the last scan code until it is the
// Enter press code, taking nothing out of the key buffer.
#pragma once

namespace tilepad {

void WaitForEnterPress();

}  // namespace tilepad
