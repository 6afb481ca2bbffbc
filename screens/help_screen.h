#pragma once

namespace tilepad {

// Lists the keys until Enter is pressed, then clears the screen.
void ShowHelp();

}  // namespace tilepad
