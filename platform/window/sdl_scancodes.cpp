/*
 * Answers which PC key sits at an SDL scancode by a single array read. The pairs in kScancodeKeys
 * are the source to edit; ScancodeTable spreads them over an array indexed by scancode, with -1
 * where no key belongs. HostKeyForSdlScancode builds that array on its first call and afterwards
 * only reads it, turning -1 and numbers outside the array into nothing.
 */
#include "platform/window/sdl_scancodes.h"

#include <SDL_scancode.h>

#include <array>
#include <cstdint>

namespace tilepad {

namespace {

struct ScancodeKey {
    SDL_Scancode scancode;
    HostKey key;
};

// Rows may stand in any order, since the table's constructor places each by its scancode. Should a
// scancode appear twice, the later row would win. Several scancodes may share one key: 49, 50 and
// 100 (BACKSLASH, NONUSHASH and NONUSBACKSLASH) all give HostKey::Backslash, so the mapping cannot
// be turned round to find a scancode from a key.
constexpr ScancodeKey kScancodeKeys[] = {
    {SDL_SCANCODE_A, HostKey::A}, {SDL_SCANCODE_B, HostKey::B}, {SDL_SCANCODE_C, HostKey::C},
    {SDL_SCANCODE_D, HostKey::D}, {SDL_SCANCODE_E, HostKey::E}, {SDL_SCANCODE_F, HostKey::F},
    {SDL_SCANCODE_G, HostKey::G}, {SDL_SCANCODE_H, HostKey::H}, {SDL_SCANCODE_I, HostKey::I},
    {SDL_SCANCODE_J, HostKey::J}, {SDL_SCANCODE_K, HostKey::K}, {SDL_SCANCODE_L, HostKey::L},
    {SDL_SCANCODE_M, HostKey::M}, {SDL_SCANCODE_N, HostKey::N}, {SDL_SCANCODE_O, HostKey::O},
    {SDL_SCANCODE_P, HostKey::P}, {SDL_SCANCODE_Q, HostKey::Q}, {SDL_SCANCODE_R, HostKey::R},
    {SDL_SCANCODE_S, HostKey::S}, {SDL_SCANCODE_T, HostKey::T}, {SDL_SCANCODE_U, HostKey::U},
    {SDL_SCANCODE_V, HostKey::V}, {SDL_SCANCODE_W, HostKey::W}, {SDL_SCANCODE_X, HostKey::X},
    {SDL_SCANCODE_Y, HostKey::Y}, {SDL_SCANCODE_Z, HostKey::Z},
    {SDL_SCANCODE_0, HostKey::Digit0}, {SDL_SCANCODE_1, HostKey::Digit1}, {SDL_SCANCODE_2, HostKey::Digit2},
    {SDL_SCANCODE_3, HostKey::Digit3}, {SDL_SCANCODE_4, HostKey::Digit4}, {SDL_SCANCODE_5, HostKey::Digit5},
    {SDL_SCANCODE_6, HostKey::Digit6}, {SDL_SCANCODE_7, HostKey::Digit7}, {SDL_SCANCODE_8, HostKey::Digit8},
    {SDL_SCANCODE_9, HostKey::Digit9},
    {SDL_SCANCODE_MINUS, HostKey::Minus}, {SDL_SCANCODE_EQUALS, HostKey::Equals},
    {SDL_SCANCODE_LEFTBRACKET, HostKey::LeftBracket}, {SDL_SCANCODE_RIGHTBRACKET, HostKey::RightBracket},
    {SDL_SCANCODE_SEMICOLON, HostKey::Semicolon}, {SDL_SCANCODE_APOSTROPHE, HostKey::Apostrophe},
    {SDL_SCANCODE_GRAVE, HostKey::Grave}, {SDL_SCANCODE_BACKSLASH, HostKey::Backslash},
    // The ISO keyboard's extra keys beside Enter and left Shift have no key
    // of their own in the model; they type their layout's characters as the
    // key next to them.
    {SDL_SCANCODE_NONUSHASH, HostKey::Backslash}, {SDL_SCANCODE_NONUSBACKSLASH, HostKey::Backslash},
    {SDL_SCANCODE_COMMA, HostKey::Comma}, {SDL_SCANCODE_PERIOD, HostKey::Period},
    {SDL_SCANCODE_SLASH, HostKey::Slash},
    {SDL_SCANCODE_SPACE, HostKey::Space}, {SDL_SCANCODE_RETURN, HostKey::Enter},
    {SDL_SCANCODE_ESCAPE, HostKey::Esc}, {SDL_SCANCODE_BACKSPACE, HostKey::Backspace},
    {SDL_SCANCODE_TAB, HostKey::Tab},
    {SDL_SCANCODE_UP, HostKey::Up}, {SDL_SCANCODE_DOWN, HostKey::Down},
    {SDL_SCANCODE_LEFT, HostKey::Left}, {SDL_SCANCODE_RIGHT, HostKey::Right},
    {SDL_SCANCODE_HOME, HostKey::Home}, {SDL_SCANCODE_END, HostKey::End},
    {SDL_SCANCODE_PAGEUP, HostKey::PgUp}, {SDL_SCANCODE_PAGEDOWN, HostKey::PgDn},
    {SDL_SCANCODE_INSERT, HostKey::Ins}, {SDL_SCANCODE_DELETE, HostKey::Del},
    {SDL_SCANCODE_F1, HostKey::F1}, {SDL_SCANCODE_F2, HostKey::F2}, {SDL_SCANCODE_F3, HostKey::F3},
    {SDL_SCANCODE_F4, HostKey::F4}, {SDL_SCANCODE_F5, HostKey::F5}, {SDL_SCANCODE_F6, HostKey::F6},
    {SDL_SCANCODE_F7, HostKey::F7}, {SDL_SCANCODE_F8, HostKey::F8}, {SDL_SCANCODE_F9, HostKey::F9},
    {SDL_SCANCODE_F10, HostKey::F10}, {SDL_SCANCODE_F11, HostKey::F11}, {SDL_SCANCODE_F12, HostKey::F12},
    {SDL_SCANCODE_LSHIFT, HostKey::LShift}, {SDL_SCANCODE_RSHIFT, HostKey::RShift},
    {SDL_SCANCODE_LCTRL, HostKey::LCtrl}, {SDL_SCANCODE_RCTRL, HostKey::RCtrl},
    {SDL_SCANCODE_LALT, HostKey::LAlt}, {SDL_SCANCODE_RALT, HostKey::RAlt},
    {SDL_SCANCODE_CAPSLOCK, HostKey::CapsLock}, {SDL_SCANCODE_NUMLOCKCLEAR, HostKey::NumLock},
    {SDL_SCANCODE_SCROLLLOCK, HostKey::ScrollLock}, {SDL_SCANCODE_PAUSE, HostKey::Pause},
    {SDL_SCANCODE_KP_ENTER, HostKey::KpEnter},
    {SDL_SCANCODE_KP_0, HostKey::Kp0}, {SDL_SCANCODE_KP_1, HostKey::Kp1}, {SDL_SCANCODE_KP_2, HostKey::Kp2},
    {SDL_SCANCODE_KP_3, HostKey::Kp3}, {SDL_SCANCODE_KP_4, HostKey::Kp4}, {SDL_SCANCODE_KP_5, HostKey::Kp5},
    {SDL_SCANCODE_KP_6, HostKey::Kp6}, {SDL_SCANCODE_KP_7, HostKey::Kp7}, {SDL_SCANCODE_KP_8, HostKey::Kp8},
    {SDL_SCANCODE_KP_9, HostKey::Kp9}, {SDL_SCANCODE_KP_PERIOD, HostKey::KpPeriod},
    {SDL_SCANCODE_KP_PLUS, HostKey::KpPlus}, {SDL_SCANCODE_KP_MINUS, HostKey::KpMinus},
    {SDL_SCANCODE_KP_MULTIPLY, HostKey::KpMultiply}, {SDL_SCANCODE_KP_DIVIDE, HostKey::KpDivide},
};

// The pairs laid out for direct lookup: SDL_SCANCODE_A is 4, so key[4] holds the number of
// HostKey::A. A HostKey has to fit in 16 bits and not be negative, or it would be lost or read as
// no key.
struct ScancodeTable {
    std::array<std::int16_t, SDL_NUM_SCANCODES> key{};
    ScancodeTable() {
        // The array starts out as zeros, and 0 would count as a key in the lookup's test, so every
        // slot is set to -1 before the pairs are entered.
        key.fill(-1);
        for (const ScancodeKey& entry : kScancodeKeys) key[entry.scancode] = static_cast<std::int16_t>(entry.key);
    }
};

}  // namespace

std::optional<HostKey> HostKeyForSdlScancode(int scancode) {
    // Built once, at the first call; C++ makes this initialisation happen only once even if
    // threads call together.
    static const ScancodeTable table;
    // The range tests have to stand before the array read, as scancode is a plain int used as the
    // index. F13 (104) is in range but has no row, so its slot is still -1 and the answer is
    // nothing.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES || table.key[scancode] < 0) return std::nullopt;
    return static_cast<HostKey>(table.key[scancode]);
}

}  // namespace tilepad
