// SDL backend: events (PollMessage, TranslateKeyMessage, DispatchWindowMessage,
// DefaultWindowProcedure, PostQuit) and the rules that turn SDL's events into the Win32-style
// messages of the program's windows.
#include "platform/sdl/sdl_backend.h"

#include "platform/message_poll.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

std::deque<WindowMessage> pendingMessages;

// Win32's activation states, minimised flag and size kinds, as the window procedure reads them.
constexpr uintptr_t activationInactive = 0;
constexpr uintptr_t activationActive = 1;
constexpr uintptr_t activationMinimisedFlag = uintptr_t(1) << 16;
constexpr uintptr_t sizeRestored = 0;
constexpr uintptr_t sizeMinimised = 1;
constexpr uintptr_t sizeMaximised = 2;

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

static void QueueMessage(WsWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    pendingMessages.push_back({window, message, wParam, lParam});
}

static intptr_t PackSize(int width, int height) {
    return static_cast<intptr_t>((static_cast<uint32_t>(height) & 0xFFFF) << 16 |
                                 (static_cast<uint32_t>(width) & 0xFFFF));
}

// A press from a window that is gone is dropped. SDL names no window (ID 0) for keys that arrive
// before it has handed a new window its keyboard focus, some 200 ms after the window shows,
// although the X server already delivers them to it: those go to the display window.
static WsWindow* PressTargetWindow(const SDL_KeyboardEvent& key) {
    if (key.windowID == 0) return DisplayWindow();
    return WindowOfSdlId(key.windowID);
}

// The window the X server gave an event to, or the display window when that one is gone (or is
// none of ours): a release from a destroyed window goes to the new one, so that no key stays
// held across a rebuild.
static WsWindow* XEventTargetWindow(unsigned long xWindow) {
    for (WsWindow* live : liveWindows) {
        struct _XDisplay* display = nullptr;
        unsigned long liveXWindow = 0;
        if (live->sdlWindow && GetX11Window(live->sdlWindow, display, liveXWindow) &&
            liveXWindow == xWindow)
            return live;
    }
    return DisplayWindow();
}

// The release of the key an X keycode pressed, if the program was told of its press.
static void QueueRelease(WsWindow* window, unsigned keycode, bool altHeld) {
    KeyboardRecord& record = keyboardRecord;
    uint32_t virtualKey = keycode < 256 ? record.keyOfKeycode[keycode] : 0;
    if (virtualKey == 0 || !window) return;
    record.keyOfKeycode[keycode] = 0;
    intptr_t lParam = keyRepeatCountOne | keyWasDown | keyReleased;
    if (altHeld) lParam |= keyAltContext;
    bool system = record.pressedAsSystemKey[virtualKey];
    QueueMessage(window, system ? MessageSysKeyUp : MessageKeyUp, virtualKey, lParam);
}

// F10 and keys pressed with Alt held (but not with Ctrl as well, which is AltGr) are system keys,
// as on Win32. The press is remembered by its X keycode, whose release ends it.
static void QueuePress(const SDL_KeyboardEvent& key, unsigned keycode) {
    KeyboardRecord& record = keyboardRecord;
    uint32_t virtualKey = VirtualKeyOf(key.keysym);
    if (virtualKey == 0 || keycode >= 256) return;
    WsWindow* window = PressTargetWindow(key);
    if (!window) return;
    bool altHeld = (key.keysym.mod & KMOD_ALT) != 0 || virtualKey == KeyAlt;
    bool ctrlHeld = (key.keysym.mod & KMOD_CTRL) != 0;
    record.pressedAsSystemKey[virtualKey] = virtualKey == KeyF10 || (altHeld && !ctrlHeld);
    bool repeat = record.keyOfKeycode[keycode] == virtualKey;
    record.keyOfKeycode[keycode] = static_cast<uint8_t>(virtualKey);
    intptr_t lParam = keyRepeatCountOne;
    if (altHeld) lParam |= keyAltContext;
    if (repeat) lParam |= keyWasDown;
    bool system = record.pressedAsSystemKey[virtualKey];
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
static void TakeXKeyEvent(const XKeyEvent& key) {
    KeyboardRecord& record = keyboardRecord;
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

static void QueueFocusChange(WsWindow* window, bool gained) {
    if (gained) ReleaseKeysLetGo(window);
    if (gained) keyboardFocus = window;
    else if (keyboardFocus == window) keyboardFocus = nullptr;
    uintptr_t state = gained ? activationActive : activationInactive;
    QueueMessage(window, MessageActivate, state | (window->minimised ? activationMinimisedFlag : 0),
                 0);
}

// Minimising and restoring arrive as activation with the minimised flag in the high word, along
// with the size notifications Win32 sends then (0 x 0 while minimised, then the client size).
static void QueueWindowEventMessages(const SDL_WindowEvent& event) {
    WsWindow* window = WindowOfSdlId(event.windowID);
    if (!window) return;
    switch (event.event) {
    case SDL_WINDOWEVENT_MINIMIZED:
        window->minimised = true;
        QueueMessage(window, MessageActivate, activationInactive | activationMinimisedFlag, 0);
        QueueMessage(window, MessageSize, sizeMinimised, PackSize(0, 0));
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        window->maximised = true;
        break;
    case SDL_WINDOWEVENT_RESTORED:
        window->maximised = false;
        if (!window->minimised) break;
        window->minimised = false;
        QueueMessage(window, MessageSize, sizeRestored, PackSize(window->width, window->height));
        QueueMessage(window, MessageActivate, activationActive, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
        QueueFocusChange(window, event.event == SDL_WINDOWEVENT_FOCUS_GAINED);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        window->width = event.data1;
        window->height = event.data2;
        QueueMessage(window, MessageSize, window->maximised ? sizeMaximised : sizeRestored,
                     PackSize(event.data1, event.data2));
        break;
    case SDL_WINDOWEVENT_CLOSE:
        QueueMessage(window, MessageClose, 0, 0);
        break;
    default:
        break;
    }
}

// SDL reports every X event (an SDL_SYSWMEVENT) just before the events it makes of it. A key's
// press is SDL's key event right after the X press, which names the key; SDL's key events
// without one are its own, made up when a window gets or loses the focus or goes, and are not
// passed on; releases are the X server's. SDL_QUIT comes from SIGINT and SIGTERM: they close the
// display window, so that every way out runs the teardown and restores the display.
void QueueEventMessages(const SDL_Event& event) {
    KeyboardRecord& record = keyboardRecord;
    int xKeyEvent = record.lastXKeyEvent;
    record.lastXKeyEvent = 0;
    bool xKey = false;
    if (event.type == SDL_SYSWMEVENT && event.syswm.msg &&
        event.syswm.msg->subsystem == SDL_SYSWM_X11) {
        const XEvent& xEvent = event.syswm.msg->msg.x11.event;
        xKey = xEvent.type == KeyPress || xEvent.type == KeyRelease;
        if (xKey) TakeXKeyEvent(xEvent.xkey);
        // The keyboard is read at every X focus-in, also at the end of a window manager's
        // keyboard grab (Alt+Tab), which took the releases typed meanwhile and after which SDL
        // reports no focus change.
        if (xEvent.type == FocusIn) {
            SettlePendingRelease();
            ReleaseKeysLetGo(XEventTargetWindow(xEvent.xfocus.window));
        }
    }
    if (!xKey) SettlePendingRelease();
    switch (event.type) {
    case SDL_KEYDOWN:
        if (xKeyEvent == KeyPress) QueuePress(event.key, record.lastXKeycode);
        break;
    case SDL_WINDOWEVENT:
        QueueWindowEventMessages(event.window);
        break;
    case SDL_QUIT:
        if (WsWindow* window = DisplayWindow()) QueueMessage(window, MessageClose, 0, 0);
        break;
    default:
        break;
    }
}

// Takes SDL's events until one makes a message; an X release still waiting to be told from an
// auto-repeat is settled once SDL has no event left.
static bool TakeSdlMessage(WindowMessage& message) {
    SDL_Event event;
    while (pendingMessages.empty() && videoReady) {
        if (!SDL_PollEvent(&event)) {
            SettlePendingRelease();
            break;
        }
        QueueEventMessages(event);
    }
    if (pendingMessages.empty()) return false;
    message = pendingMessages.front();
    pendingMessages.pop_front();
    return true;
}

bool PollMessage(WindowMessage& message) {
    return PollMessageSeeingPresses(message, TakeSdlMessage);
}

// The program reads no character messages, so there is nothing to translate.
void TranslateKeyMessage(const WindowMessage&) {}

bool IsKeyRelease(uint32_t message) {
    return message == MessageKeyUp || message == MessageSysKeyUp;
}

// A key's release whose window has gone since it was queued goes to the display window.
intptr_t DispatchWindowMessage(const WindowMessage& message) {
    WsWindow* window = LiveWindow(message.window);
    if (!window && IsKeyRelease(message.message)) window = DisplayWindow();
    if (!window) return 0;
    return window->procedure(window, message.message, message.wParam, message.lParam);
}

// Alt+F4 becomes the close command and the close command the close request, as on Win32; the
// rest is not handled.
intptr_t DefaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam) {
    WsWindow* live = LiveWindow(window);
    if (!live) return 0;
    if (message == MessageSysKeyDown && wParam == KeyF4 && (lParam & keyAltContext))
        return live->procedure(live, MessageSysCommand, SysCommandClose, 0);
    if (message == MessageSysCommand && (wParam & 0xFFF0) == SysCommandClose)
        return live->procedure(live, MessageClose, 0, 0);
    return 0;
}

void PostQuit(int exitCode) {
    pendingMessages.push_back({nullptr, MessageQuit, static_cast<uintptr_t>(exitCode), 0});
}

// SDL turns SIGINT and SIGTERM into SDL_QUIT, which ends the wait as any other event does.
void WaitForMessage() {
    SDL_Event event;
    if (!pendingMessages.empty() || ReleaseHeldBack() || !videoReady || !SDL_WaitEvent(&event))
        return;
    QueueEventMessages(event);
}
