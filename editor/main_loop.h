// The editor's start-up and its main loop: one key poll, the panel, the
// level, then the thirteen command tests on every pass.
#pragma once

namespace tilepad {

void StartEditor();
void MainLoopPass();
// Start-up, then passes while running is 1.
void RunEditor();

}  // namespace tilepad
