#include "editor/main_loop.h"

#include "console/screen.h"
#include "editor/placing.h"
#include "level/level.h"
#include "editor/view.h"
#include "screens/load_screen.h"
#include "screens/save_screen.h"
#include "screens/help_screen.h"
#include "screens/raw_data_view.h"

namespace tilepad {

namespace {

constexpr std::uint8_t kSpacePress = 57;
constexpr std::uint8_t kF1Press = 59;

bool IsExtended(const std::string& key, char scan) {
    return key.size() == 2 && key[0] == '\0' && key[1] == scan;
}

}  // namespace

void StartEditor() {
    ClearScreen();
    SetScreenMode(7);
    CreateLevelGrid();
    editor.running = 1;
    editor.presentsPlaced = 0;
    editor.bonusesPlaced = 0;
    editor.enemiesPlaced = 0;
    ClearLevel();
    DrawCursor();
}

void MainLoopPass() {
    editor.polledKey = PollKey();
    ShowStatus();
    DrawLevel();
    const std::string& key = editor.polledKey;
    // Every test is made on every pass, in this order.
    if (key == "q") editor.running = 0;
    if (IsExtended(key, 80)) MoveCursor(0, 1);
    if (IsExtended(key, 72)) MoveCursor(0, -1);
    if (IsExtended(key, 77)) MoveCursor(1, 0);
    if (IsExtended(key, 75)) MoveCursor(-1, 0);
    if (ReadScanCode() == kSpacePress) PlaceItem(Ground);
    if (ReadScanCode() == kF1Press) ShowHelp();
    if (key == "p") PlaceItem(Present);
    if (key == "b") PlaceItem(BonusPresent);
    if (key == "e") PlaceItem(Enemy);
    if (key == "r") ShowRawData();
    if (key == "s") SaveLevel();
    if (key == "l") LoadCommand();
}

void RunEditor() {
    StartEditor();
    while (editor.running == 1) MainLoopPass();
}

}  // namespace tilepad
