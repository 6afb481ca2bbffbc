#include "editor/document.h"

#include <cctype>

#include "console/screen.h"

namespace tilepad {

namespace {

Document document;
// The level as its set holds it; compared only when placing changed the
// level, never on a pass without a change.
Level stored;
bool storedKnown = true;
LevelKeeper* levelKeeper = nullptr;
// The keeper of the run that ended, which may still have something to say
// when the process ends without unwinding during the end's key wait.
LevelKeeper* endedKeeper = nullptr;

// See docs/deliberate.md, U2.
// The level proper and the counts: the cursor is no part of a set, and rows
// 0 and column 0 change only by loading, which sets what is compared with.
bool SameAsStored(const Level& level) {
    return storedKnown && level.levelGrid == stored.levelGrid && level.presentsPlaced == stored.presentsPlaced &&
           level.bonusesPlaced == stored.bonusesPlaced && level.enemiesPlaced == stored.enemiesPlaced;
}

void Tell() {
    if (console.host) console.host->OnDocumentState(DocumentState{document.setName, document.unsaved, document.notice});
}

// Set names are DOS names: the files are upper case whatever was typed.
std::string ShownName(const std::string& typed) {
    std::string name = typed;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

}  // namespace

const Document& CurrentDocument() { return document; }

void StartDocument(const Level& level, LevelKeeper* keeper, std::string setName, bool recovered) {
    levelKeeper = keeper;
    endedKeeper = nullptr;
    stored = level;
    storedKnown = !recovered;
    document.setName = ShownName(setName);
    document.unsaved = recovered;
    document.notice.clear();
    if (levelKeeper) {
        levelKeeper->TakeNotice(document.notice);
        if (Host* host = console.host) levelKeeper->SetWake([host] { host->Wake(); });
    }
    Tell();
    if (recovered && levelKeeper) levelKeeper->Keep(level, document.setName);
}

void LevelChanged(const Level& level) {
    const bool unsaved = !SameAsStored(level);
    if (levelKeeper) {
        if (unsaved) {
            levelKeeper->Keep(level, document.setName);
        } else if (document.unsaved) {
            levelKeeper->Settled(false);
        }
    }
    const bool noticed = levelKeeper && levelKeeper->TakeNotice(document.notice);
    if (unsaved == document.unsaved && !noticed) return;
    document.unsaved = unsaved;
    Tell();
}

void LevelStored(const Level& level, const std::string& setName, bool loaded) {
    stored = level;
    storedKnown = true;
    const bool wasUnsaved = document.unsaved;
    document.setName = ShownName(setName);
    document.unsaved = false;
    if (levelKeeper && wasUnsaved) levelKeeper->Settled(loaded);
    if (levelKeeper) levelKeeper->TakeNotice(document.notice);
    Tell();
}

void CheckKeeperNotice() {
    if (levelKeeper && levelKeeper->TakeNotice(document.notice)) Tell();
}

void EndDocument(const Level& level) {
    if (levelKeeper) {
        levelKeeper->SetWake(nullptr);
        levelKeeper->Ending(level, document.setName, document.unsaved);
        endedKeeper = levelKeeper;
    }
    levelKeeper = nullptr;
}

}  // namespace tilepad

namespace tilepad {

void EndDocumentNow(const Level& level) {
    EndDocument(level);
    if (endedKeeper) endedKeeper->ReportNow();
}

}  // namespace tilepad
