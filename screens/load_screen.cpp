#include "screens/load_screen.h"

#include <string>

#include "console/line_input.h"
#include "console/screen.h"
#include "level/level.h"
#include "screens/file_screen.h"
#include "level/level_file_set.h"

namespace tilepad {

void LoadCommand() {
    SetTextPosition(10, 5);
    SetTextColour(4);
    PrintText("UNSAVED WORK WILL BE LOST", true);
    SetTextPosition(11, 5);
    SetTextColour(12);
    editor.loadAnswer = PromptLine("CONTINUE? [y/N] ");
    if (editor.loadAnswer == "y") {
        LoadLevel();
    } else {
        ClearScreen();
    }
}

void LoadLevel() {
    // The set is read into a copy, taken over only once all three files have
    // been read, so a failed load leaves the level as it was. Row 0 and
    // column 0 carry over, as emptying the level leaves them.
    EditorState loaded = editor;
    const std::string levelName = AskLevelName("LOAD LEVEL");
    FinishFileScreen(
        [&] {
            ReadLevelFileSet(loaded, levelName);
            editor.levelGrid = loaded.levelGrid;
            editor.cursor = loaded.cursor;
            editor.presentsPlaced = loaded.presentsPlaced;
            editor.bonusesPlaced = loaded.bonusesPlaced;
            editor.enemiesPlaced = loaded.enemiesPlaced;
        },
        "LEVEL LOADED!");
}

}  // namespace tilepad
