#include "screens/enter_wait.h"

#include "console/screen.h"

namespace tilepad {

void WaitForEnterPress() {
    constexpr std::uint8_t kEnterPress = 28;
    while (ReadScanCode() != kEnterPress) {
    }
}

}  // namespace tilepad
