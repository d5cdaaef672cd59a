// SDL backend: the table from SDL's key codes to the Win32 virtual-key codes that index keyDown,
// read through one function.
#include "platform/sdl/sdl_backend.h"

#include <array>

// SDL keys and the virtual-key codes they stand for. SDL's key codes follow the keyboard layout,
// as virtual-key codes do; SDL already gives the digit row its digits on every layout.
struct KeyCodeEntry {
    SDL_Keycode key;
    uint32_t virtualKey;
};

static constexpr KeyCodeEntry keyCodeTable[] = {
    {SDLK_BACKSPACE, KeyBackspace},
    {SDLK_TAB, KeyTab},
    {SDLK_RETURN, KeyReturn},
    {SDLK_KP_ENTER, KeyReturn},
    {SDLK_LSHIFT, KeyShift},
    {SDLK_RSHIFT, KeyShift},
    {SDLK_LCTRL, KeyControl},
    {SDLK_RCTRL, KeyControl},
    {SDLK_LALT, KeyAlt},
    {SDLK_RALT, KeyAlt},
    {SDLK_PAUSE, KeyPause},
    {SDLK_CAPSLOCK, KeyCapsLock},
    {SDLK_ESCAPE, KeyEscape},
    {SDLK_SPACE, KeySpace},
    {SDLK_PAGEUP, KeyPageUp},
    {SDLK_PAGEDOWN, KeyPageDown},
    {SDLK_END, KeyEnd},
    {SDLK_HOME, KeyHome},
    {SDLK_LEFT, KeyLeft},
    {SDLK_UP, KeyUp},
    {SDLK_RIGHT, KeyRight},
    {SDLK_DOWN, KeyDown},
    {SDLK_PRINTSCREEN, KeyPrintScreen},
    {SDLK_INSERT, KeyInsert},
    {SDLK_DELETE, KeyDelete},
    {SDLK_0, Key0},
    {SDLK_1, Key1},
    {SDLK_2, Key2},
    {SDLK_3, Key3},
    {SDLK_4, Key4},
    {SDLK_5, Key5},
    {SDLK_6, Key6},
    {SDLK_7, Key7},
    {SDLK_8, Key8},
    {SDLK_9, Key9},
    {SDLK_a, KeyA},
    {SDLK_b, KeyB},
    {SDLK_c, KeyC},
    {SDLK_d, KeyD},
    {SDLK_e, KeyE},
    {SDLK_f, KeyF},
    {SDLK_g, KeyG},
    {SDLK_h, KeyH},
    {SDLK_i, KeyI},
    {SDLK_j, KeyJ},
    {SDLK_k, KeyK},
    {SDLK_l, KeyL},
    {SDLK_m, KeyM},
    {SDLK_n, KeyN},
    {SDLK_o, KeyO},
    {SDLK_p, KeyP},
    {SDLK_q, KeyQ},
    {SDLK_r, KeyR},
    {SDLK_s, KeyS},
    {SDLK_t, KeyT},
    {SDLK_u, KeyU},
    {SDLK_v, KeyV},
    {SDLK_w, KeyW},
    {SDLK_x, KeyX},
    {SDLK_y, KeyY},
    {SDLK_z, KeyZ},
    {SDLK_LGUI, KeyLeftWindows},
    {SDLK_RGUI, KeyRightWindows},
    {SDLK_APPLICATION, KeyApplications},
    {SDLK_KP_0, KeyNumpad0},
    {SDLK_KP_1, KeyNumpad1},
    {SDLK_KP_2, KeyNumpad2},
    {SDLK_KP_3, KeyNumpad3},
    {SDLK_KP_4, KeyNumpad4},
    {SDLK_KP_5, KeyNumpad5},
    {SDLK_KP_6, KeyNumpad6},
    {SDLK_KP_7, KeyNumpad7},
    {SDLK_KP_8, KeyNumpad8},
    {SDLK_KP_9, KeyNumpad9},
    {SDLK_KP_MULTIPLY, KeyMultiply},
    {SDLK_KP_PLUS, KeyAdd},
    {SDLK_KP_MINUS, KeySubtract},
    {SDLK_KP_PERIOD, KeyDecimal},
    {SDLK_KP_DIVIDE, KeyDivide},
    {SDLK_F1, KeyF1},
    {SDLK_F2, KeyF2},
    {SDLK_F3, KeyF3},
    {SDLK_F4, KeyF4},
    {SDLK_F5, KeyF5},
    {SDLK_F6, KeyF6},
    {SDLK_F7, KeyF7},
    {SDLK_F8, KeyF8},
    {SDLK_F9, KeyF9},
    {SDLK_F10, KeyF10},
    {SDLK_F11, KeyF11},
    {SDLK_F12, KeyF12},
    {SDLK_NUMLOCKCLEAR, KeyNumLock},
    {SDLK_SCROLLLOCK, KeyScrollLock},
    {SDLK_SEMICOLON, KeySemicolon},
    {SDLK_EQUALS, KeyEquals},
    {SDLK_COMMA, KeyComma},
    {SDLK_MINUS, KeyMinus},
    {SDLK_PERIOD, KeyPeriod},
    {SDLK_SLASH, KeySlash},
    {SDLK_BACKQUOTE, KeyBackquote},
    {SDLK_LEFTBRACKET, KeyLeftBracket},
    {SDLK_BACKSLASH, KeyBackslash},
    {SDLK_RIGHTBRACKET, KeyRightBracket},
    {SDLK_QUOTE, KeyQuote},
};

// SDL's key codes are a character below 128 or a scancode with SDLK_SCANCODE_MASK set: the index
// places the characters first and the scancodes after them.
constexpr size_t characterKeys = 128;
constexpr size_t keyIndexSize = characterKeys + SDL_NUM_SCANCODES;

static constexpr size_t KeyIndex(SDL_Keycode key) {
    if (key & SDLK_SCANCODE_MASK) {
        size_t scancode = static_cast<size_t>(key & ~SDLK_SCANCODE_MASK);
        return scancode < SDL_NUM_SCANCODES ? characterKeys + scancode : keyIndexSize;
    }
    return key >= 0 && static_cast<size_t>(key) < characterKeys ? static_cast<size_t>(key)
                                                                : keyIndexSize;
}

// The table turned around once, at compile time: every virtual-key code fits a byte.
static constexpr std::array<uint8_t, keyIndexSize> BuildKeyIndex() {
    std::array<uint8_t, keyIndexSize> index = {};
    for (const KeyCodeEntry& entry : keyCodeTable)
        index[KeyIndex(entry.key)] = static_cast<uint8_t>(entry.virtualKey);
    return index;
}

static constexpr std::array<uint8_t, keyIndexSize> virtualKeyIndex = BuildKeyIndex();

static uint32_t LookUpVirtualKey(SDL_Keycode key) {
    size_t index = KeyIndex(key);
    return index < keyIndexSize ? virtualKeyIndex[index] : 0;
}

// The keypad's digits and decimal point with NumLock off: the navigation keys printed beneath
// them, as Win32 names them then; keypad 5 is Clear.
// One key a line, like the table above, which clang-format would lay out in columns.
// clang-format off
static constexpr KeyCodeEntry keypadNavigationTable[] = {
    {SDLK_KP_0, KeyInsert},
    {SDLK_KP_1, KeyEnd},
    {SDLK_KP_2, KeyDown},
    {SDLK_KP_3, KeyPageDown},
    {SDLK_KP_4, KeyLeft},
    {SDLK_KP_5, KeyClear},
    {SDLK_KP_6, KeyRight},
    {SDLK_KP_7, KeyHome},
    {SDLK_KP_8, KeyUp},
    {SDLK_KP_9, KeyPageUp},
    {SDLK_KP_PERIOD, KeyDelete},
};
// clang-format on

static uint32_t KeypadNavigationKey(SDL_Keycode key) {
    for (const KeyCodeEntry& entry : keypadNavigationTable)
        if (entry.key == key) return entry.virtualKey;
    return 0;
}

// SDL names the keypad's keys by their digits whatever NumLock says; with NumLock off they are
// the navigation keys. A letter key that types no Latin letter (a Cyrillic or Greek layout, say)
// is named by the letter at its position on a US keyboard.
uint32_t VirtualKeyOf(const SDL_Keysym& keysym) {
    if (!(keysym.mod & KMOD_NUM))
        if (uint32_t navigationKey = KeypadNavigationKey(keysym.sym)) return navigationKey;
    uint32_t virtualKey = LookUpVirtualKey(keysym.sym);
    bool typesNonLatin = keysym.sym >= 0x80 && !(keysym.sym & SDLK_SCANCODE_MASK);
    if (virtualKey == 0 && typesNonLatin && keysym.scancode >= SDL_SCANCODE_A &&
        keysym.scancode <= SDL_SCANCODE_Z)
        virtualKey = KeyA + (keysym.scancode - SDL_SCANCODE_A);
    return virtualKey;
}
