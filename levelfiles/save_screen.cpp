#include "levelfiles/save_screen.h"

#include <string>

#include "console/errors.h"
#include "console/line_input.h"
#include "console/screen.h"
#include "editor/state.h"
#include "levelfiles/level_file_set.h"
#include "screens/enter_wait.h"

namespace tilepad {

void SaveLevel() {
    ClearScreen();
    SetTextColour(10);
    PrintText("", true);
    PrintText("SAVE LEVEL", true);
    SetTextColour(15);
    PrintText("", true);
    const std::string levelName = PromptLine("Enter level name: ");
    // A failed save must not cost the designer the level in memory: say why
    // and go back to the editor, with the old set still whole on disk.
    try {
        WriteLevelFileSet(editor, levelName);
        SetTextColour(14);
        PrintText("", true);
        PrintText("SAVED!", true);
    } catch (const ServiceError& error) {
        SetTextColour(12);
        PrintText("", true);
        PrintText(ErrorMessage(error.Number()), true);
    }
    SetTextPosition(20, 1);
    SetTextColour(15);
    PrintText("Press enter to return", true);
    WaitForEnterPress();
    ClearScreen();
}

}  // namespace tilepad
