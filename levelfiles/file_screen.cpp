/*
 * Frames a file dialogue: AskLevelName clears the screen and asks for the name, then
 * FinishFileScreen runs the work, shows its outcome and waits for Enter.
 */
#include "levelfiles/file_screen.h"

#include "console/errors.h"
#include "console/line_input.h"
#include "console/screen.h"
#include "screens/enter_wait.h"

namespace tilepad {

std::string AskLevelName(const char* title) {
    ClearScreen();
    SetTextColour(10);
    PrintText("", true);
    PrintText(title, true);
    SetTextColour(15);
    PrintText("", true);
    return PromptLine("Enter level name: ");
}

void FinishFileScreen(const std::function<void()>& work, const char* doneText) {
    try {
        work();
        SetTextColour(14);
        PrintText("", true);
        PrintText(doneText, true);
    } catch (const ServiceError& error) {
        // Only a ServiceError becomes a message here; any other exception leaves at once, without
        // the wait or the final clear.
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
