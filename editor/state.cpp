#include "editor/state.h"

namespace tilepad {

EditorState editor;

}  // namespace tilepad
