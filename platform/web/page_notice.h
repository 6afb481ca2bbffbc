// The page's notice about the unsaved level's copy (platform/web/unsaved.js:
// "no copy of unsaved work can be kept: ..."), for the editor's title.
#pragma once

#include <string>

namespace tilepad {

// The keeper's TakeNotice for the page: true with the new text ("" none)
// when it changed since the last call. Asked on every pass: one call into
// the page, and the text only when it changed.
bool TakePageNotice(std::string& notice);

}  // namespace tilepad
