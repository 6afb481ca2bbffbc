// Text files of numbers on numbered channels.
#pragma once

namespace tilepad {

// Closes every open channel as CloseFile does (the editor's end).
void CloseAllChannels();

}  // namespace tilepad
