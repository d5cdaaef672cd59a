// SDL backend: what the backend keeps of the keyboard. Each held key's record, by its X keycode,
// makes its repeats and its release the messages its press made, whatever modifiers or locks
// changed meanwhile; keys let go out of the program's sight are released from the keyboard's
// state; an X release is told from the X server's auto-repeat.
#include "platform/sdl/sdl_backend.h"

#include <X11/Xlib.h>

// Win32 key-message lParam bits: repeat count 1, Alt held, key was down before, key released.
constexpr intptr_t keyRepeatCountOne = 1;
constexpr intptr_t keyAltContext = intptr_t(1) << 29;
constexpr intptr_t keyWasDown = intptr_t(1) << 30;
constexpr intptr_t keyReleased = intptr_t(1) << 31;

KeyboardRecord keyboardRecord = {};

static bool IsHeldKeycode(const char heldKeycodes[32], unsigned keycode) {
    return keycode < 256 && (heldKeycodes[keycode / 8] & (1 << (keycode % 8))) != 0;
}

// XQueryKeymap on the display window's connection.
static bool ReadXKeymap(char heldKeycodes[32]) {
    WsWindow* window = DisplayWindow();
    struct _XDisplay* display = nullptr;
    unsigned long xWindow = 0;
    if (!window || !window->sdlWindow || !GetX11Window(window->sdlWindow, display, xWindow))
        return false;
    XQueryKeymap(display, heldKeycodes);
    return true;
}

HeldKeycodeReader readHeldKeycodes = ReadXKeymap;

// A press from a window that is gone is dropped. SDL names no window (ID 0) for keys that arrive
// before it has handed a new window its keyboard focus, some 200 ms after the window shows,
// although the X server already delivers them to it: those go to the display window.
static WsWindow* PressTargetWindow(const SDL_KeyboardEvent& key) {
    if (key.windowID == 0) return DisplayWindow();
    return WindowOfSdlId(key.windowID);
}

// The release of the key an X keycode pressed, if the program was told of its press: the key-up
// of the virtual key the press gave, of the press's kind. A key pressed plainly and let go with
// Alt held is released the plain way, so that what its press set is cleared.
static void QueueRelease(WsWindow* window, unsigned keycode, bool altHeld) {
    KeyboardRecord& record = keyboardRecord;
    uint32_t virtualKey = keycode < 256 ? record.keyOfKeycode[keycode] : 0;
    if (virtualKey == 0 || !window) return;
    record.keyOfKeycode[keycode] = 0;
    intptr_t lParam = keyRepeatCountOne | keyWasDown | keyReleased;
    if (altHeld) lParam |= keyAltContext;
    bool system = record.pressedAsSystemKey[keycode];
    QueueMessage(window, system ? MessageSysKeyUp : MessageKeyUp, virtualKey, lParam);
}

// F10 and keys pressed with Alt held (but not with Ctrl as well, which is AltGr) are system keys,
// as on Win32. The press is remembered by its X keycode, and until the release every press of
// that keycode is the key's auto-repeat. A key whose press was a key-down repeats as the same
// virtual key whatever has changed since (NumLock, say: a held keypad 4 stays the left arrow it
// was pressed as), a repeat under Alt being a system key-down, which sets nothing; its release
// then undoes all its press did. A system key-down sets nothing, and its repeats are named under
// the state of the moment, until one is a key-down (Alt let go): from then on the key is held as
// that press, as on Win32.
void QueueKeyPress(const SDL_KeyboardEvent& key, unsigned keycode) {
    KeyboardRecord& record = keyboardRecord;
    if (keycode >= 256) return;
    WsWindow* window = PressTargetWindow(key);
    if (!window) return;
    uint32_t heldKey = record.keyOfKeycode[keycode];
    bool heldAsKeyDown = heldKey != 0 && !record.pressedAsSystemKey[keycode];
    uint32_t virtualKey = heldAsKeyDown ? heldKey : VirtualKeyOf(key.keysym);
    if (virtualKey == 0) return;
    bool altHeld = (key.keysym.mod & KMOD_ALT) != 0 || virtualKey == KeyAlt;
    bool ctrlHeld = (key.keysym.mod & KMOD_CTRL) != 0;
    bool system = virtualKey == KeyF10 || (altHeld && !ctrlHeld);
    if (heldKey == 0 || (!heldAsKeyDown && !system)) {
        record.keyOfKeycode[keycode] = static_cast<uint8_t>(virtualKey);
        record.pressedAsSystemKey[keycode] = system;
    }
    intptr_t lParam = keyRepeatCountOne;
    if (altHeld) lParam |= keyAltContext;
    if (heldKey != 0) lParam |= keyWasDown;
    QueueMessage(window, system ? MessageSysKeyDown : MessageKeyDown, virtualKey, lParam);
}

// A key held when the window lost the focus stays held, as on Win32; one let go while no window
// of ours had the focus (its release went elsewhere, or nowhere while the focus was on none) is
// released when a window is made and when a window gets the focus, read from the keyboard itself.
// This only ever releases: a key held on the keyboard but never pressed in a window of ours stays
// up, as Win32 sends no key-down for a key already held at activation.
void ReleaseKeysLetGo(WsWindow* window) {
    KeyboardRecord& record = keyboardRecord;
    char heldKeycodes[32] = {};
    if (!readHeldKeycodes(heldKeycodes)) return;
    for (unsigned keycode = 0; keycode < 256; ++keycode)
        if (record.keyOfKeycode[keycode] != 0 && !IsHeldKeycode(heldKeycodes, keycode))
            QueueRelease(window, keycode, false);
}

void SettlePendingRelease() {
    KeyboardRecord& record = keyboardRecord;
    if (!record.releasePending) return;
    record.releasePending = false;
    QueueRelease(XEventTargetWindow(record.releaseXWindow), record.releaseKeycode,
                 record.releaseAltHeld);
}

// An X release is the key's release unless an X press of the same key at the same moment comes
// right after it: that pair is X's auto-repeat on a server without detectable auto-repeat, and
// SDL reports only the press.
void TakeXKeyEvent(const XEvent& event) {
    KeyboardRecord& record = keyboardRecord;
    const XKeyEvent& key = event.xkey;
    bool autoRepeat = key.type == KeyPress && record.releasePending &&
                      record.releaseKeycode == key.keycode && key.time - record.releaseTime < 2;
    if (autoRepeat) record.releasePending = false;
    SettlePendingRelease();
    if (key.type == KeyPress) {
        record.lastXKeyEvent = KeyPress;
        record.lastXKeycode = key.keycode;
        return;
    }
    record.releasePending = true;
    record.releaseKeycode = key.keycode;
    record.releaseTime = key.time;
    record.releaseXWindow = key.window;
    record.releaseAltHeld = (key.state & Mod1Mask) != 0;
}
