/*
 * Prints a fixed key list in three colours, then blocks until Enter and leaves a cleared screen to
 * the caller.
 */
#include "screens/help_screen.h"

#include "console/screen.h"
#include "screens/enter_wait.h"

namespace tilepad {

namespace {

constexpr const char* kTitle[] = {" HELP", "______"};

// See docs/deliberate.md, Q3.
constexpr const char* kBody[] = {
    "",
    " Arrow Keys - Move cursor",
    "  Space Bar - Place ground sprite",
    "    `e` Key - Place enemy sprite",
    "    `p` Key - Place present sprite",
    "    `b` Key - Place bonus present sprite",
    "    `r` Key - Show raw data output",
    "    `s` Key - Save level",
    "    `l` KEY - Load level",
    "    `q` Key - Quit",
    "         F1 - Help",
    "",
    "Press the corresponding key on a placed",
    "item to remove it. Ground cannot be ",
    "stacked and others on the same x will ",
    "automatically be removed on new ",
    "placement. Y values on enemies and ",
    "presents will be set to above ground on",
    "saving.",
};

}  // namespace

void ShowHelp() {
    ClearScreen();
    SetTextColour(10);
    for (const char* line : kTitle) PrintText(line, true);
    SetTextColour(15);
    for (const char* line : kBody) PrintText(line, true);
    // Two title rows and 19 body rows come first, so the blank is row 22 and the prompt row 23 of
    // mode 7's 25.
    SetTextColour(12);
    PrintText("", true);
    PrintText("Press enter to return", true);
    // Only the Enter press code ends the wait, so F1 still held does not.
    WaitForEnterPress();
    ClearScreen();
}

}  // namespace tilepad
