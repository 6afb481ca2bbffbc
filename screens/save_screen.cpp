#include "screens/save_screen.h"

#include "screens/file_screen.h"
#include "level/level_file_set.h"

namespace tilepad {

std::optional<std::string> SaveLevel(const Level& level) {
    std::string levelName = AskLevelName("SAVE LEVEL");
    // A failed save must not cost the designer the level in memory: say why
    // and go back to the editor, with the old set still whole on disk.
    if (!FinishFileScreen([&] { WriteLevelFileSet(level, levelName); }, "SAVED!")) return std::nullopt;
    return levelName;
}

}  // namespace tilepad
