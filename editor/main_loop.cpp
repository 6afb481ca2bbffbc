#include "editor/main_loop.h"

#include "console/screen.h"
#include "editor/placing.h"
#include "console/scan_codes.h"
#include "editor/state.h"
#include "editor/view.h"
#include "screens/load_screen.h"
#include "screens/save_screen.h"
#include "screens/help_screen.h"
#include "screens/raw_data_view.h"

namespace tilepad {

namespace {

constexpr std::uint8_t kSpacePress = 57;
constexpr std::uint8_t kF1Press = 59;

// The two-character text of an extended key: character 0, then its scan code.
bool IsExtended(const std::string& key, std::uint8_t scan) {
    return key.size() == 2 && key[0] == '\0' && static_cast<std::uint8_t>(key[1]) == scan;
}

}  // namespace

void StartEditor() {
    ClearScreen();
    SetScreenMode(7);
    CreateLevelGrid(editor);
    editor.running = 1;
    editor.presentsPlaced = 0;
    editor.bonusesPlaced = 0;
    editor.enemiesPlaced = 0;
    ClearLevel(editor);
    DrawCursor(editor.cursor);
}

void MainLoopPass() {
    editor.polledKey = PollKey();
    ShowStatus(editor);
    DrawLevel(editor);
    const std::string& key = editor.polledKey;
    // See docs/deliberate.md, Q6.
    // Every test is made on every pass, in this order.
    if (key == "q") editor.running = 0;
    if (IsExtended(key, scan::Down)) MoveCursor(editor.cursor, 0, 1);
    if (IsExtended(key, scan::Up)) MoveCursor(editor.cursor, 0, -1);
    if (IsExtended(key, scan::Right)) MoveCursor(editor.cursor, 1, 0);
    if (IsExtended(key, scan::Left)) MoveCursor(editor.cursor, -1, 0);
    if (ReadScanCode() == kSpacePress) PlaceItem(editor, Ground);
    if (ReadScanCode() == kF1Press) ShowHelp();
    if (key == "p") PlaceItem(editor, Present);
    if (key == "b") PlaceItem(editor, BonusPresent);
    if (key == "e") PlaceItem(editor, Enemy);
    if (key == "r") ShowRawData(editor);
    if (key == "s") SaveLevel(editor);
    if (key == "l") LoadCommand(editor, editor.loadAnswer);
}

void RunEditor() {
    StartEditor();
    while (editor.running == 1) MainLoopPass();
}

}  // namespace tilepad
