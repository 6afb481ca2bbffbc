#include "screens/file_screen.h"

#include "base/errors.h"
#include "console/line_input.h"
#include "console/screen.h"
#include "screens/enter_wait.h"

namespace tilepad {

void ShowFileScreenTitle(const char* title) {
    ClearScreen();
    SetTextColour(10);
    PrintText("", true);
    PrintText(title, true);
    SetTextColour(15);
    PrintText("", true);
}

std::string AskLevelName(const char* title) {
    ShowFileScreenTitle(title);
    return PromptLine("Enter level name: ");
}

// See docs/deliberate.md, M2.
bool FinishFileScreen(const std::function<void()>& work, const char* doneText) {
    bool failed = false;
    try {
        work();
        SetTextColour(14);
        PrintText("", true);
        PrintText(doneText, true);
    } catch (const ServiceError& error) {
        failed = true;
        SetTextColour(12);
        PrintText("", true);
        PrintText(ErrorMessage(error.Number()), true);
    }
    SetTextPosition(20, 1);
    SetTextColour(15);
    PrintText("Press enter to return", true);
    // See docs/deliberate.md, Q9, M6.
    // The Enter that ended the prompt is usually still down here: it may
    // skip doneText, but not a failure the designer has to read.
    if (failed) {
        WaitForNewEnterPress();
    } else {
        WaitForEnterPress();
    }
    ClearScreen();
    return !failed;
}

}  // namespace tilepad
