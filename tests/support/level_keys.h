// Key scripts that build a level and save or load it through the real
// editor's screens.
#pragma once

#include <string>

namespace tilepad::testing {

// Key presses that build a level, one main-loop pass (three asks) per key,
// starting with the cursor in column 1, row 1.
class Keys {
public:
    Keys& At(int column, int row);
    Keys& Put(const char* key);
    // Held across a whole pass so the pass's Space test sees it.
    Keys& Ground();
    std::string Text() const { return text_; }

private:
    std::string text_;
    int x_ = 1, y_ = 1;
};

// Up to the wait at the end of the save or load screen (the load answers its
// question y); a script that stops here leaves the screen on show. An empty
// name types nothing.
std::string SaveUntilWait(const std::string& name);
std::string LoadUntilWait(const std::string& name);

// The key that ends the wait, and the passes back in the main loop.
inline const std::string kEndWait = "press Enter\nrelease Enter\nidle 6\n";

// A whole save or load, back in the main loop.
std::string SaveKeys(const std::string& name);
std::string LoadKeys(const std::string& name);

}  // namespace tilepad::testing
