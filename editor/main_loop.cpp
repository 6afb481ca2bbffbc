#include "editor/main_loop.h"

#include "console/screen.h"
#include "editor/document.h"
#include "editor/run.h"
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

void StartEditor(const StartOptions& options) {
    ClearScreen();
    SetScreenMode(7);
    CreateLevelGrid(editor);
    editor.running = 1;
    editor.presentsPlaced = 0;
    editor.bonusesPlaced = 0;
    editor.enemiesPlaced = 0;
    ClearLevel(editor);
    if (options.recovered) {
        static_cast<Level&>(editor) = options.recovered->level;
        StartDocument(editor, options.keeper, options.recovered->setName, true);
    } else if (!options.openSet.empty() && LoadNamedLevel(editor, options.openSet)) {
        StartDocument(editor, options.keeper, options.openSet);
    } else {
        StartDocument(editor, options.keeper);
    }
    DrawCursor(editor.cursor);
}

void StartEditor() { StartEditor(StartOptions{}); }

void MainLoopPass() {
    editor.polledKey = PollKey();
    ShowStatus(editor);
    DrawLevel(editor);
    const std::string& key = editor.polledKey;
    // Whether placing changed the level; only then is it compared with its
    // set (see editor/document.h).
    bool changed = false;
    // See docs/deliberate.md, Q6.
    // Every test is made on every pass, in this order.
    if (key == "q") editor.running = 0;
    if (IsExtended(key, scan::Down)) MoveCursor(editor.cursor, 0, 1);
    if (IsExtended(key, scan::Up)) MoveCursor(editor.cursor, 0, -1);
    if (IsExtended(key, scan::Right)) MoveCursor(editor.cursor, 1, 0);
    if (IsExtended(key, scan::Left)) MoveCursor(editor.cursor, -1, 0);
    if (ReadScanCode() == kSpacePress) changed |= PlaceItem(editor, Ground);
    if (ReadScanCode() == kF1Press) ShowHelp();
    if (key == "p") changed |= PlaceItem(editor, Present);
    if (key == "b") changed |= PlaceItem(editor, BonusPresent);
    if (key == "e") changed |= PlaceItem(editor, Enemy);
    if (changed) LevelChanged(editor);
    CheckKeeperNotice();
    if (key == "r") ShowRawData(editor);
    // The document learns of a save or load before its screen waits for
    // Enter, so an end during that wait knows the level is on disk.
    if (key == "s") SaveLevel(editor, [](const std::string& name) { LevelStored(editor, name, false); });
    if (key == "l") LoadCommand(editor, editor.loadAnswer, [](const std::string& name) { LevelStored(editor, name, true); });
}

void RunEditor(const StartOptions& options) {
    StartEditor(options);
    while (editor.running == 1) MainLoopPass();
}

}  // namespace tilepad
