/*
 * Turns each grid row into one printed line, with the switch to mode 12 undone after the wait.
 */
#include "screens/raw_data_view.h"

#include <string>

#include "base/number_text.h"
#include "console/screen.h"
#include "screens/enter_wait.h"

namespace tilepad {

void ShowRawData(const Level& level) {
    SetScreenMode(12);
    ClearScreen();
    for (int r = 1; r <= kLevelRows; ++r) {
        std::string rowText;
        // Cells 7 and 0 give " 7 0"; 38 single-digit cells fill 76 of 80 characters.
        for (int c = 1; c <= kLevelColumns; ++c) rowText += NumberText(level.levelGrid(c, r));
        PrintText(rowText, true);
    }
    SetTextPosition(20, 1);
    SetTextColour(15);
    PrintText("Press enter to return", true);
    WaitForEnterPress();
    ClearScreen();
    SetScreenMode(7);
}

}  // namespace tilepad
