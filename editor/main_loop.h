// The editor's start-up and its main loop: one key poll, the panel, the
// level, then the thirteen command tests on every pass.
#pragma once

namespace tilepad {

struct StartOptions;

void StartEditor(const StartOptions& options);
void StartEditor();
void MainLoopPass();
// Start-up, then passes while running is 1.
void RunEditor(const StartOptions& options);

}  // namespace tilepad
