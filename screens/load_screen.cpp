#include "screens/load_screen.h"

#include <string>

#include "console/line_input.h"
#include "console/screen.h"
#include "screens/file_screen.h"
#include "level/level_file_set.h"

namespace tilepad {

void LoadCommand(Level& level, std::string& loadAnswer) {
    SetTextPosition(10, 5);
    SetTextColour(4);
    PrintText("UNSAVED WORK WILL BE LOST", true);
    SetTextPosition(11, 5);
    SetTextColour(12);
    // See docs/deliberate.md, Q8.
    loadAnswer = PromptLine("CONTINUE? [y/N] ");
    if (loadAnswer == "y") {
        LoadLevel(level);
    } else {
        ClearScreen();
    }
}

void LoadLevel(Level& level) {
    // See docs/deliberate.md, M4, Q7.
    // The set is read into a copy, taken over only once all three files have
    // been read, so a failed load leaves the level as it was. Row 0 and
    // column 0 carry over, as emptying the level leaves them.
    Level loaded = level;
    const std::string levelName = AskLevelName("LOAD LEVEL");
    FinishFileScreen(
        [&] {
            ReadLevelFileSet(loaded, levelName);
            level = loaded;
        },
        "LEVEL LOADED!");
}

}  // namespace tilepad
