// SDL backend: what the backend keeps of the keyboard. Each key is held in the record of held
// keys by its X keycode, which makes its repeats and its release the messages its press made,
// whatever modifiers or locks changed meanwhile; keys let go out of the program's sight are
// released from the keyboard's state; an X release is told from the X server's auto-repeat.
#include "platform/key_record.h"
#include "platform/sdl/sdl_backend.h"

#include <X11/Xlib.h>

#include <iterator>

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
    KeyMessage release = {};
    if (window && RecordKeyRelease(keycode, release)) QueueKeyMessage(window, release, altHeld);
}

// F10 and keys pressed with Alt held (but not with Ctrl as well) are system keys, as on Win32.
// Alt is held when the X state has Alt's modifier: AltGr (ISO_Level3_Shift, Mode_switch) is a
// modifier of its own there, and its keys are plain keys, as a Windows keyboard's AltGr gives
// Ctrl+Alt. SDL counts AltGr as its right Alt, so its modifiers are not asked. The record keeps
// the press by its X keycode, and until the release every press of that keycode is the key's
// auto-repeat.
void QueueKeyPress(const SDL_KeyboardEvent& key, unsigned keycode, unsigned xState) {
    WsWindow* window = PressTargetWindow(key);
    if (!window) return;
    uint32_t virtualKey = VirtualKeyOf(key.keysym);
    bool altHeld = (xState & Mod1Mask) != 0 || virtualKey == KeyAlt;
    bool ctrlHeld = (xState & ControlMask) != 0;
    bool system = virtualKey == KeyF10 || (altHeld && !ctrlHeld);
    KeyMessage press = RecordKeyPress(keycode, virtualKey, system);
    if (press.virtualKey != 0) QueueKeyMessage(window, press, altHeld);
}

void QueueKeyMessage(WsWindow* window, const KeyMessage& key, bool altHeld) {
    QueueMessage(window, key.message, key.virtualKey, KeyMessageParameter(key, altHeld));
}

void QueueReleasesOfKeysLetGo(WsWindow* window, KeyboardHoldsKey keyboardHolds) {
    KeyMessage release = {};
    PhysicalKey key = 0;
    while (TakeKeyLetGo(keyboardHolds, release, key)) QueueKeyMessage(window, release, false);
}

// The keyboard as ReleaseKeysLetGo last read it, for the record's scan.
static char keyboardHeldKeycodes[32];

static bool KeyboardHoldsKeycode(PhysicalKey keycode, uint32_t) {
    return IsHeldKeycode(keyboardHeldKeycodes, keycode);
}

// A key held when the window lost the focus stays held, as on Win32; one let go while no window
// of ours had the focus (its release went elsewhere, or nowhere while the focus was on none) is
// released when a window is made and when a window gets the focus, read from the keyboard itself.
// This only ever releases: a key held on the keyboard but never pressed in a window of ours stays
// up, as Win32 sends no key-down for a key already held at activation.
void ReleaseKeysLetGo(WsWindow* window) {
    if (videoOnWayland) {
        ReleaseWaylandKeysLetGo(window);
        return;
    }
    std::fill(std::begin(keyboardHeldKeycodes), std::end(keyboardHeldKeycodes), 0);
    if (window && readHeldKeycodes(keyboardHeldKeycodes))
        QueueReleasesOfKeysLetGo(window, KeyboardHoldsKeycode);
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
        record.lastXState = key.state;
        return;
    }
    record.releasePending = true;
    record.releaseKeycode = key.keycode;
    record.releaseTime = key.time;
    record.releaseXWindow = key.window;
    record.releaseAltHeld = (key.state & Mod1Mask) != 0;
}
