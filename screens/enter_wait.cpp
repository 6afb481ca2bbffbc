/*
 * The plain wait returns at once while the last code is still 28; the other first polls until it
 * changes.
 */
#include "screens/enter_wait.h"

#include "console/screen.h"

namespace tilepad {

namespace {
constexpr std::uint8_t kEnterPress = 28;
}

void WaitForEnterPress() {
    while (ReadScanCode() != kEnterPress) {
    }
}

// See docs/deliberate.md, M6.
void WaitForNewEnterPress() {
    while (ReadScanCode() == kEnterPress) {
    }
    WaitForEnterPress();
}

}  // namespace tilepad
