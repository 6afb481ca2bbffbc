#include "editor/state_text.h"

#include "console/screen.h"
#include "level/level.h"

namespace tilepad {

std::string StateText() {
    std::string out;
    auto line = [&out](const std::string& text) { out += text + "\n"; };
    line("screenMode " + std::to_string(console.screenMode));
    line("cursor " + std::to_string(editor.cursor.x) + " " + std::to_string(editor.cursor.y));
    line("presentsPlaced " + std::to_string(editor.presentsPlaced));
    line("bonusesPlaced " + std::to_string(editor.bonusesPlaced));
    line("enemiesPlaced " + std::to_string(editor.enemiesPlaced));
    line("running " + std::to_string(editor.running));
    for (int r = 0; r < kGridRows; ++r) {
        std::string row = "row " + std::to_string(r) + ":";
        for (int c = 0; c < kGridColumns; ++c) row += " " + std::to_string(editor.levelGrid(c, r));
        line(row);
    }
    return out;
}

}  // namespace tilepad
