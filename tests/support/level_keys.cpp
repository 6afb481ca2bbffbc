/*
 * Builds key scripts as text. Keys remembers where its moves have taken the cursor, and the save
 * and load scripts are the UntilWait ones with kEndWait added.
 */
#include "support/level_keys.h"

namespace tilepad::testing {

// Columns first, then rows, from the last place asked for: from (1, 1), At(3, 2) adds two Rights
// and one Down.
Keys& Keys::At(int column, int row) {
    for (; x_ < column; ++x_) text_ += "tap Right\nidle 1\n";
    for (; x_ > column; --x_) text_ += "tap Left\nidle 1\n";
    for (; y_ < row; ++y_) text_ += "tap Down\nidle 1\n";
    for (; y_ > row; --y_) text_ += "tap Up\nidle 1\n";
    return *this;
}

Keys& Keys::Put(const char* key) {
    text_ += std::string("tap ") + key + "\nidle 1\n";
    return *this;
}

Keys& Keys::Ground() {
    text_ += "idle 3\npress Space\nidle 3\nrelease Space\nidle 3\n";
    return *this;
}

namespace {

// With no type line, the Enter that follows confirms an empty entry.
std::string Typed(const std::string& name) { return name.empty() ? "" : "type " + name + "\n"; }

}  // namespace

std::string SaveUntilWait(const std::string& name) { return "tap s\nidle 1\n" + Typed(name) + "tap Enter\nidle 3\n"; }

std::string LoadUntilWait(const std::string& name) {
    return "tap l\nidle 1\ntype y\ntap Enter\n" + Typed(name) + "tap Enter\nidle 3\n";
}

std::string SaveKeys(const std::string& name) { return SaveUntilWait(name) + kEndWait; }

std::string LoadKeys(const std::string& name) { return LoadUntilWait(name) + kEndWait; }

}  // namespace tilepad::testing
