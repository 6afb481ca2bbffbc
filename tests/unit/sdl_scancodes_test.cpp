// The window's SDL key positions to the keyboard model's PC keys.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "platform/window/sdl_scancodes.h"

namespace tilepad {
namespace {

// SDL scancodes are USB HID usage numbers.
constexpr int kSdlA = 4, kSdlReturn = 40, kSdlKpEnter = 88, kSdlRightAlt = 230, kSdlNumLock = 83, kSdlKp0 = 98,
              kSdlPause = 72, kSdlLeftGui = 227, kSdlNumScancodes = 512;

// Collects the reached keys in a set, so several scancodes may share one key without harm. The
// second loop then asks the opposite question: a key of the model that none of the 512 scancodes
// reaches fails by name.
TEST(SdlKeyMapping, EveryPcKeyHasAnSdlPosition) {
    std::set<int> reached;
    for (int s = 0; s < kSdlNumScancodes; ++s) {
        if (auto key = HostKeyForSdlScancode(s)) reached.insert(static_cast<int>(*key));
    }
    for (int k = 0; k < kHostKeyCount; ++k) {
        EXPECT_TRUE(reached.count(k)) << HostKeyName(static_cast<HostKey>(k)) << " has no SDL scancode";
    }
}

// Three rows cover the ways to get no key: Left GUI is a real position without a PC key, while -1
// and 512 lie just outside the range 0 to 511 and must give nullopt too.
TEST(SdlKeyMapping, PositionsThatLookAlikeStayApart) {
    struct Case {
        int scancode;
        std::optional<HostKey> key;
    };
    const Case cases[] = {
        {kSdlA, HostKey::A},           {kSdlReturn, HostKey::Enter}, {kSdlKpEnter, HostKey::KpEnter},
        {kSdlRightAlt, HostKey::RAlt}, {kSdlNumLock, HostKey::NumLock}, {kSdlKp0, HostKey::Kp0},
        {kSdlPause, HostKey::Pause},   {kSdlLeftGui, std::nullopt},  {-1, std::nullopt},
        {kSdlNumScancodes, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(HostKeyForSdlScancode(c.scancode), c.key) << c.scancode;
}

}  // namespace
}  // namespace tilepad
