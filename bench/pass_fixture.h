// The editor set up for timing its main-loop pass: a host where nothing ever
// happens, so the pass is all that is measured, and a level filled on demand.
// Shared by the native benchmark and its wasm build.
#pragma once

#include <string_view>

#include "console/screen.h"
#include "editor/main_loop.h"
#include "editor/state.h"

namespace tilepad::bench {

class QuietHost : public Host {
public:
    void BeforeKeyboardAsk(Console&, KeyboardAsk) override {}
    void Beep() override {}
    bool StdioIsConsole() const override { return true; }
    void WriteStdout(std::string_view) override {}
    void Pause(Console&, int) override {}
    void OnProgramEnd(Console&) override {}
};

enum class Fill { None, Mixed, Ground };

// Starts the editor on a quiet host. Mixed puts every kind in turn into the
// cells, so that every neighbour overwrites a shared edge; Ground one kind.
inline void StartWith(Fill fill) {
    static QuietHost quietHost;
    ResetConsole(&quietHost);
    editor = EditorState();
    StartEditor();
    static constexpr CellKind kinds[] = {Ground, Present, BonusPresent, Enemy};
    if (fill == Fill::None) return;
    for (int y = 1; y <= kLevelRows; ++y)
        for (int x = 1; x <= kLevelColumns; ++x) editor.levelGrid(x, y) = fill == Fill::Mixed ? kinds[(x + y) % 4] : Ground;
}

}  // namespace tilepad::bench
