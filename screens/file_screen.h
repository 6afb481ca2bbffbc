// What the save and load screens share: the title and the level name prompt,
// then the file work's outcome, "Press enter to return" and the wait.
#pragma once

#include <functional>
#include <string>

namespace tilepad {

// Clears the screen and shows the title.
void ShowFileScreenTitle(const char* title);
// Clears the screen, shows the title and returns the typed level name.
std::string AskLevelName(const char* title);

// Runs the file work and reports it: doneText in yellow, or, when a file
// service failed, its message in light red on the same row, so the designer
// keeps the level and can try again. Then waits for Enter and clears.
// True when the work succeeded.
bool FinishFileScreen(const std::function<void()>& work, const char* doneText);

}  // namespace tilepad
