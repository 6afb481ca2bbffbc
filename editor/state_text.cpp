/*
 * Writes the editor's state as newline-ended lines, taking the screen mode from the global console
 * and all the rest from the state passed in.
 */
#include "editor/state_text.h"

#include "console/screen.h"

namespace tilepad {

std::string StateText(const EditorState& state) {
    std::string out;
    auto line = [&out](const std::string& text) { out += text + "\n"; };
    line("screenMode " + std::to_string(console.screenMode));
    line("cursor " + std::to_string(state.cursor.x) + " " + std::to_string(state.cursor.y));
    line("presentsPlaced " + std::to_string(state.presentsPlaced));
    line("bonusesPlaced " + std::to_string(state.bonusesPlaced));
    line("enemiesPlaced " + std::to_string(state.enemiesPlaced));
    line("running " + std::to_string(state.running));
    for (int r = 0; r < kGridRows; ++r) {
        std::string row = "row " + std::to_string(r) + ":";
        // The grid takes the column first, so this walks along one row; column 0 is written too,
        // though DrawLevel starts at 1.
        for (int c = 0; c < kGridColumns; ++c) row += " " + std::to_string(state.levelGrid(c, r));
        line(row);
    }
    return out;
}

}  // namespace tilepad
