#include "screens/save_screen.h"

#include "screens/file_screen.h"
#include "level/level_file_set.h"

namespace tilepad {

void SaveLevel(const Level& level, const SetStored& saved) {
    const std::string levelName = AskLevelName("SAVE LEVEL");
    // A failed save must not cost the designer the level in memory: say why
    // and go back to the editor, with the old set still whole on disk.
    FinishFileScreen(
        [&] {
            WriteLevelFileSet(level, levelName);
            if (saved) saved(levelName);
        },
        "SAVED!");
}

}  // namespace tilepad
