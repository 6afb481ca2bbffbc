// Whether the designer's level is kept anywhere: the set it was last saved
// as or loaded from, and whether it differs from that set (before either:
// from the empty level of the start). The hosts learn it through
// Host::OnDocumentState; a LevelKeeper keeps a copy of a level that differs,
// so that no way the editor ends costs the work.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "level/level.h"

namespace tilepad {

// Keeps a copy of the level somewhere other than its set while it differs.
// Called on the editor's thread; Keep and Settled must return at once (copy
// and hand on), Ending only once the copy is safe.
class LevelKeeper {
public:
    virtual ~LevelKeeper() = default;
    // The level changed and differs from its set.
    virtual void Keep(const Level& level, const std::string& setName) = 0;
    // The level no longer differs from its set: saved (or changed back to
    // it), the copy is no longer needed; loaded over, the copy stays as the
    // work the load replaced, and a later change starts a new one.
    virtual void Settled(bool loaded) = 0;
    // The editor ends, unsaved or not; must not throw.
    virtual void Ending(const Level& level, const std::string& setName, bool unsaved) = 0;
    // What the designer should know about the copies (none can be kept, an
    // unsaved copy of the set is newer than its files), for the title: true
    // with the new text ("" none) when it changed since the last call. Asked
    // on every pass: must be cheap.
    virtual bool TakeNotice(std::string& /*notice*/) { return false; }
    // Says now what it would say at its end (the process ends without
    // unwinding).
    virtual void ReportNow() {}
    // How to wake the editor's host when the notice changes on another
    // thread; nothing: no more waking (called before Ending).
    virtual void SetWake(std::function<void()> /*wake*/) {}
};

struct Document {
    std::string setName;
    bool unsaved = false;
    std::string notice;  // the keeper's, for the title
};

const Document& CurrentDocument();

// At start-up, with the level the editor begins with. A recovered level
// counts as unsaved until it is saved or another set is loaded; otherwise
// the level is the state compared with.
void StartDocument(const Level& level, LevelKeeper* keeper, std::string setName = "", bool recovered = false);
// Placing changed the level: compared with its set's.
void LevelChanged(const Level& level);
// The level was saved as, or loaded from, the named set.
void LevelStored(const Level& level, const std::string& setName, bool loaded);
// Once a pass: the keeper's notice, when it changed, goes to the title.
void CheckKeeperNotice();
// The editor ends: the keeper is told, whatever the level's state.
void EndDocument(const Level& level);
// The process ends here and now, without unwinding (the display went away):
// the keeper is told and says what it has to say at once.
void EndDocumentNow(const Level& level);

}  // namespace tilepad
