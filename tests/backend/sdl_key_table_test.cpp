// The SDL backend's key table: which virtual-key code each key as SDL reports it yields.
#include <gtest/gtest.h>

#include "platform/sdl/sdl_backend.h"

namespace {

// Two tables of key reports drive two tests: each row is turned into an SDL_Keysym, passed to
// VirtualKeyOf, and the result compared with the code the row expects. One table expects the
// backend's key constants and covers layouts, the keypad and keys that have no code. The other
// expects plain numbers, so a constant with a wrong value shows up there even when the first table
// agrees with it. The rows share no state and need no window, so their order is free and a new
// case is just a new row.
struct KeyCase {
    // Printed when the row fails; it takes no part in the comparison.
    const char* what;
    // What the key types under the current layout. For a Latin letter this decides: SDLK_a on the
    // Q position must yield KeyA, not KeyQ.
    SDL_Keycode sym;
    // Where the key sits on the keyboard. It decides when sym is a non-Latin letter: 0x0430 on the
    // F position yields KeyF, while 0x0451 on the grave position has no letter to fall back on and
    // yields 0.
    SDL_Scancode scancode;
    // 0 means that the key has no virtual-key code.
    uint32_t virtualKey;
    // Rows are filled in by position, so this field stays last for its default to apply. Leaving
    // it out means NumLock is off, which matters for the keypad: SDLK_KP_4 yields KeyLeft without
    // KMOD_NUM and KeyNumpad4 with it.
    uint16_t mod = KMOD_NONE;
};

// sym and scancode are set independently, so a row can pair them as a foreign layout does, such as
// SDLK_z with SDL_SCANCODE_Y.
SDL_Keysym Keysym(SDL_Keycode sym, SDL_Scancode scancode, uint16_t mod) {
    // Zeroed first, so that the field no row sets has a fixed value.
    SDL_Keysym keysym = {};
    keysym.sym = sym;
    keysym.scancode = scancode;
    // A keypad key has the same sym and scancode whatever NumLock is, so this is the only field
    // that tells the two states apart.
    keysym.mod = mod;
    return keysym;
}

// The letters follow the layout; a key that types a non-Latin letter is named by its US position.
const KeyCase keyCases[] = {
    {"US letter", SDLK_q, SDL_SCANCODE_Q, KeyQ},
    {"French layout: A on the Q position", SDLK_a, SDL_SCANCODE_Q, KeyA},
    {"German layout: Z on the Y position", SDLK_z, SDL_SCANCODE_Y, KeyZ},
    {"Cyrillic letter on the F position", 0x0430, SDL_SCANCODE_F, KeyF},
    {"Greek letter on the Z position", 0x03B6, SDL_SCANCODE_Z, KeyZ},
    {"non-Latin character off the letter rows", 0x0451, SDL_SCANCODE_GRAVE, 0},
    {"digit row", SDLK_7, SDL_SCANCODE_7, Key7},
    {"Escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KeyEscape},
    {"F1", SDLK_F1, SDL_SCANCODE_F1, KeyF1},
    {"F12", SDLK_F12, SDL_SCANCODE_F12, KeyF12},
    {"arrow", SDLK_DOWN, SDL_SCANCODE_DOWN, KeyDown},
    {"semicolon", SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, KeySemicolon},
    {"backslash", SDLK_BACKSLASH, SDL_SCANCODE_BACKSLASH, KeyBackslash},
    {"quote", SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, KeyQuote},
    {"both Shift keys", SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KeyShift},
    {"right Alt", SDLK_RALT, SDL_SCANCODE_RALT, KeyAlt},
    {"keypad Enter is Return", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KeyReturn},
    {"keypad plus", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, KeyAdd},
    {"keypad plus with NumLock on", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, KeyAdd, KMOD_NUM},
    {"keypad 4 with NumLock on", SDLK_KP_4, SDL_SCANCODE_KP_4, KeyNumpad4, KMOD_NUM},
    {"keypad 0 with NumLock on", SDLK_KP_0, SDL_SCANCODE_KP_0, KeyNumpad0, KMOD_NUM},
    {"keypad point with NumLock on", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, KeyDecimal, KMOD_NUM},
    {"keypad 0 with NumLock off is Insert", SDLK_KP_0, SDL_SCANCODE_KP_0, KeyInsert},
    {"keypad 1 with NumLock off is End", SDLK_KP_1, SDL_SCANCODE_KP_1, KeyEnd},
    {"keypad 2 with NumLock off is Down", SDLK_KP_2, SDL_SCANCODE_KP_2, KeyDown},
    {"keypad 3 with NumLock off is Page Down", SDLK_KP_3, SDL_SCANCODE_KP_3, KeyPageDown},
    {"keypad 4 with NumLock off is Left", SDLK_KP_4, SDL_SCANCODE_KP_4, KeyLeft},
    {"keypad 5 with NumLock off is Clear", SDLK_KP_5, SDL_SCANCODE_KP_5, KeyClear},
    {"keypad 6 with NumLock off is Right", SDLK_KP_6, SDL_SCANCODE_KP_6, KeyRight},
    {"keypad 7 with NumLock off is Home", SDLK_KP_7, SDL_SCANCODE_KP_7, KeyHome},
    {"keypad 8 with NumLock off is Up", SDLK_KP_8, SDL_SCANCODE_KP_8, KeyUp},
    {"keypad 9 with NumLock off is Page Up", SDLK_KP_9, SDL_SCANCODE_KP_9, KeyPageUp},
    {"keypad point with NumLock off is Delete", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, KeyDelete},
    {"F13 has no code", SDLK_F13, SDL_SCANCODE_F13, 0},
    {"media key has no code", SDLK_AUDIOPLAY, SDL_SCANCODE_AUDIOPLAY, 0},
    {"unknown key", SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, 0},
    {"Delete, SDL's DEL character", SDLK_DELETE, SDL_SCANCODE_DELETE, KeyDelete},
    {"control character without a key", 0x01, SDL_SCANCODE_UNKNOWN, 0},
    {"scancode beyond SDL's range", static_cast<SDL_Keycode>(SDLK_SCANCODE_MASK | 0xFFFF),
     SDL_SCANCODE_UNKNOWN, 0},
};

// Every key the program reads (the controls, Escape, F1, and the keypad's arrows with NumLock
// off), each by the number Win32 gives it; the letters also with Shift and with Caps Lock, which
// leave SDL's key code as it is. With NumLock on the keypad gives its digits, which no control
// reads.
const KeyCase programKeyCases[] = {
    {"O resets the view", SDLK_o, SDL_SCANCODE_O, 79},
    {"O with Shift", SDLK_o, SDL_SCANCODE_O, 79, KMOD_LSHIFT},
    {"O with Caps Lock", SDLK_o, SDL_SCANCODE_O, 79, KMOD_CAPS},
    {"G steps the fog", SDLK_g, SDL_SCANCODE_G, 71},
    {"G with Shift", SDLK_g, SDL_SCANCODE_G, 71, KMOD_RSHIFT},
    {"G with Caps Lock", SDLK_g, SDL_SCANCODE_G, 71, KMOD_CAPS},
    {"F turns the fog off", SDLK_f, SDL_SCANCODE_F, 70},
    {"F with Shift", SDLK_f, SDL_SCANCODE_F, 70, KMOD_LSHIFT},
    {"F with Caps Lock", SDLK_f, SDL_SCANCODE_F, 70, KMOD_CAPS},
    {"L switches the lighting", SDLK_l, SDL_SCANCODE_L, 76},
    {"L with Shift", SDLK_l, SDL_SCANCODE_L, 76, KMOD_LSHIFT},
    {"L with Caps Lock", SDLK_l, SDL_SCANCODE_L, 76, KMOD_CAPS},
    {"B switches the blending", SDLK_b, SDL_SCANCODE_B, 66},
    {"B with Shift", SDLK_b, SDL_SCANCODE_B, 66, KMOD_LSHIFT},
    {"B with Caps Lock", SDLK_b, SDL_SCANCODE_B, 66, KMOD_CAPS},
    {"A tilts up", SDLK_a, SDL_SCANCODE_A, 65},
    {"A with Shift", SDLK_a, SDL_SCANCODE_A, 65, KMOD_LSHIFT},
    {"A with Caps Lock", SDLK_a, SDL_SCANCODE_A, 65, KMOD_CAPS},
    {"Z tilts down", SDLK_z, SDL_SCANCODE_Z, 90},
    {"Z with Shift", SDLK_z, SDL_SCANCODE_Z, 90, KMOD_LSHIFT},
    {"Z with Caps Lock", SDLK_z, SDL_SCANCODE_Z, 90, KMOD_CAPS},
    {"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, 37},
    {"Up", SDLK_UP, SDL_SCANCODE_UP, 38},
    {"Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, 39},
    {"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, 40},
    {"Left with NumLock on", SDLK_LEFT, SDL_SCANCODE_LEFT, 37, KMOD_NUM},
    {"Up with NumLock on", SDLK_UP, SDL_SCANCODE_UP, 38, KMOD_NUM},
    {"Right with NumLock on", SDLK_RIGHT, SDL_SCANCODE_RIGHT, 39, KMOD_NUM},
    {"Down with NumLock on", SDLK_DOWN, SDL_SCANCODE_DOWN, 40, KMOD_NUM},
    {"Escape ends the program", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 27},
    {"F1 rebuilds the window", SDLK_F1, SDL_SCANCODE_F1, 112},
    {"keypad 4, NumLock off, is Left", SDLK_KP_4, SDL_SCANCODE_KP_4, 37},
    {"keypad 8, NumLock off, is Up", SDLK_KP_8, SDL_SCANCODE_KP_8, 38},
    {"keypad 6, NumLock off, is Right", SDLK_KP_6, SDL_SCANCODE_KP_6, 39},
    {"keypad 2, NumLock off, is Down", SDLK_KP_2, SDL_SCANCODE_KP_2, 40},
    {"keypad 4, NumLock on, is its digit", SDLK_KP_4, SDL_SCANCODE_KP_4, 100, KMOD_NUM},
    {"keypad 8, NumLock on, is its digit", SDLK_KP_8, SDL_SCANCODE_KP_8, 104, KMOD_NUM},
    {"keypad 6, NumLock on, is its digit", SDLK_KP_6, SDL_SCANCODE_KP_6, 102, KMOD_NUM},
    {"keypad 2, NumLock on, is its digit", SDLK_KP_2, SDL_SCANCODE_KP_2, 98, KMOD_NUM},
};

// The numbers are written out rather than taken from the key constants. For O, SDL reports the
// lower-case character, 111, and the expected code is 79, that of the capital; Shift and Caps Lock
// must not change it.
TEST(SdlKeys, EveryKeyTheProgramReadsYieldsItsWin32Code) {
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing row.
    for (const KeyCase& row : programKeyCases)
        EXPECT_EQ(VirtualKeyOf(Keysym(row.sym, row.scancode, row.mod)), row.virtualKey) << row.what;
}

// Rows expecting 0 matter as much as the named keys. The last one sets the scancode bit over
// 0xFFFF, far past the end of SDL's scancodes, and must come back as 0 like any other unknown key.
TEST(SdlKeys, EachKeyYieldsItsVirtualKeyCode) {
    for (const KeyCase& row : keyCases)
        EXPECT_EQ(VirtualKeyOf(Keysym(row.sym, row.scancode, row.mod)), row.virtualKey) << row.what;
}

} // namespace
