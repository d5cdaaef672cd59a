// The SDL backend's key table: which virtual-key code each key as SDL reports it yields.
#include <gtest/gtest.h>

#include "platform/sdl/sdl_backend.h"

namespace {

// A single table of key reports is run through VirtualKeyOf, and each result is compared with the
// backend's constant for that key, or with 0 where there is none. The helper builds the SDL_Keysym
// from a row's fields, so no real keyboard event or window is involved. As expectations are given
// by constant, the table checks which key is chosen, not the number behind its name.
struct KeyCase {
    const char* what;
    // For a key that types a character this is the character itself, so Delete arrives as 127 and
    // must still yield KeyDelete, while the control character 0x01 yields 0.
    SDL_Keycode sym;
    // Kept beside sym because a Greek or Cyrillic letter matches no virtual key by itself; 0x03B6
    // becomes KeyZ through its position.
    SDL_Scancode scancode;
    uint32_t virtualKey;
    // Rows that omit it stand for NumLock off: the keypad point is then KeyDelete, and KeyDecimal
    // once KMOD_NUM is given.
    uint16_t mod = KMOD_NONE;
};

SDL_Keysym Keysym(SDL_Keycode sym, SDL_Scancode scancode, uint16_t mod) {
    // Starts from zero so that nothing indeterminate is passed on beside the three fields set
    // below.
    SDL_Keysym keysym = {};
    keysym.sym = sym;
    keysym.scancode = scancode;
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

// Both the left-out and the given modifiers go through the same call, so a keypad key's two
// meanings are checked by two rows that differ in mod and in the expected code.
TEST(SdlKeys, EachKeyYieldsItsVirtualKeyCode) {
    // A failing row is named by its text and does not stop the rows after it.
    for (const KeyCase& row : keyCases)
        EXPECT_EQ(VirtualKeyOf(Keysym(row.sym, row.scancode, row.mod)), row.virtualKey) << row.what;
}

} // namespace
