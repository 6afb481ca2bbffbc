// Whether the designer's level is kept anywhere: the set it was last saved
// as or loaded from, and whether it differs from that set (before either:
// from the empty level of the start). The hosts learn it through
// Host::OnDocumentState; a LevelKeeper keeps a copy of a level that differs,
// so that no way the editor ends costs the work.
#pragma once

#include <cstdint>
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
};

struct Document {
    std::string setName;
    bool unsaved = false;
};

// At start-up, with the level the editor begins with. A recovered level
// counts as unsaved until it is saved or another set is loaded; otherwise
// the level is the state compared with.
void StartDocument(const Level& level, LevelKeeper* keeper, std::string setName = "", bool recovered = false);
// Placing changed the level: compared with its set's.
void LevelChanged(const Level& level);
// The level was saved as, or loaded from, the named set.
void LevelStored(const Level& level, const std::string& setName, bool loaded);
// The editor ends: the keeper is told, whatever the level's state.
void EndDocument(const Level& level);

}  // namespace tilepad
