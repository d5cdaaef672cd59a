// SDL backend: events (PollMessage, TranslateKeyMessage, DispatchWindowMessage,
// DefaultWindowProcedure, PostQuit) and the rules that turn SDL's events into the Win32-style
// messages of the program's windows.
#include "platform/sdl/sdl_backend.h"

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

// A release from a window that is gone goes to the display window, so that no key stays held
// across a rebuild; anything else from such a window is dropped. SDL names no window (ID 0) for
// keys that arrive before it has handed a new window its keyboard focus, some 200 ms after the
// window shows, although the X server already delivers them to it: those go to the display
// window too.
static WsWindow* KeyTargetWindow(const SDL_KeyboardEvent& key) {
    WsWindow* window = WindowOfSdlId(key.windowID);
    if (!window && (key.type == SDL_KEYUP || key.windowID == 0)) window = DisplayWindow();
    return window;
}

static void QueueRelease(WsWindow* window, uint32_t virtualKey, bool altHeld) {
    KeyboardRecord& record = keyboardRecord;
    intptr_t lParam = keyRepeatCountOne | keyWasDown | keyReleased;
    if (altHeld) lParam |= keyAltContext;
    bool system = record.pressedAsSystemKey[virtualKey];
    QueueMessage(window, system ? MessageSysKeyUp : MessageKeyUp, virtualKey, lParam);
    record.held[virtualKey] = false;
    record.heldKeycode[virtualKey] = 0;
}

// F10 and keys pressed with Alt held (but not with Ctrl as well, which is AltGr) are system keys,
// as on Win32. A press remembers the X key it came from, so that a release can be looked for on
// the keyboard itself when the window gets the focus back.
static void QueueKeyMessage(const SDL_KeyboardEvent& key, unsigned xKeycode) {
    KeyboardRecord& record = keyboardRecord;
    uint32_t virtualKey = VirtualKeyOf(key.keysym);
    if (virtualKey == 0) return;
    WsWindow* window = KeyTargetWindow(key);
    if (!window) return;
    bool altHeld = (key.keysym.mod & KMOD_ALT) != 0 || virtualKey == KeyAlt;
    if (key.type == SDL_KEYUP) {
        QueueRelease(window, virtualKey, altHeld);
        return;
    }
    bool ctrlHeld = (key.keysym.mod & KMOD_CTRL) != 0;
    record.pressedAsSystemKey[virtualKey] = virtualKey == KeyF10 || (altHeld && !ctrlHeld);
    record.held[virtualKey] = true;
    if (xKeycode != 0) record.heldKeycode[virtualKey] = xKeycode;
    intptr_t lParam = keyRepeatCountOne;
    if (altHeld) lParam |= keyAltContext;
    if (key.repeat) lParam |= keyWasDown;
    bool system = record.pressedAsSystemKey[virtualKey];
    QueueMessage(window, system ? MessageSysKeyDown : MessageKeyDown, virtualKey, lParam);
}

// A key held when the window lost the focus stays held, as on Win32; one let go while the window
// had no focus is released when it gets the focus back, read from the keyboard itself.
static void ReleaseKeysLetGo(WsWindow* window) {
    KeyboardRecord& record = keyboardRecord;
    char heldKeycodes[32] = {};
    if (!readHeldKeycodes(heldKeycodes)) return;
    for (uint32_t virtualKey = 0; virtualKey < 256; ++virtualKey) {
        unsigned keycode = record.heldKeycode[virtualKey];
        if (record.held[virtualKey] && keycode != 0 && !IsHeldKeycode(heldKeycodes, keycode))
            QueueRelease(window, virtualKey, false);
    }
}

static void QueueFocusChange(WsWindow* window, bool gained) {
    if (gained) ReleaseKeysLetGo(window);
    if (gained) keyboardFocus = window;
    else if (keyboardFocus == window) keyboardFocus = nullptr;
    uintptr_t state = gained ? activationActive : activationInactive;
    QueueMessage(window, MessageActivate,
                 state | (window->minimised ? activationMinimisedFlag : 0), 0);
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

// SDL reports every X event (an SDL_SYSWMEVENT) just before the events it makes of it, so a key
// event right after the X key event of its kind is the keyboard's; a release without one is
// SDL's own, made up when a window loses the focus or goes, and is not passed on. SDL_QUIT comes
// from SIGINT and SIGTERM: they close the display window, so that every way out runs the
// teardown and restores the display.
void QueueEventMessages(const SDL_Event& event) {
    KeyboardRecord& record = keyboardRecord;
    int xKeyEvent = record.lastXKeyEvent;
    record.lastXKeyEvent = 0;
    switch (event.type) {
    case SDL_SYSWMEVENT:
        if (event.syswm.msg && event.syswm.msg->subsystem == SDL_SYSWM_X11) {
            const XEvent& xEvent = event.syswm.msg->msg.x11.event;
            if (xEvent.type == KeyPress || xEvent.type == KeyRelease) {
                record.lastXKeyEvent = xEvent.type;
                record.lastXKeycode = xEvent.xkey.keycode;
            }
        }
        break;
    case SDL_KEYDOWN:
        QueueKeyMessage(event.key, xKeyEvent == KeyPress ? record.lastXKeycode : 0);
        break;
    case SDL_KEYUP:
        if (xKeyEvent == KeyRelease) QueueKeyMessage(event.key, record.lastXKeycode);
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

static bool IsReleaseOfUnseenPress(const WindowMessage& message) {
    return message.message == MessageKeyUp && message.wParam < 256 &&
           keyboardRecord.pressUnseen[message.wParam];
}

// Every press is looked at by an idle pass before its release is handed out. While the backend
// waits inside SDL (SDL_ShowWindow waits up to 100 ms for the window manager to take a
// fullscreen window, and the open goes on to build the textures and glyphs) the window has the
// keyboard already, and a key typed then is reported with its release in one go: handed out one
// after the other, both would be handled before any idle pass, and the key would never act.
// Such a release waits for one poll that says nothing is pending.
bool PollMessage(WindowMessage& message) {
    SDL_Event event;
    while (pendingMessages.empty() && videoReady && SDL_PollEvent(&event))
        QueueEventMessages(event);
    if (pendingMessages.empty() || IsReleaseOfUnseenPress(pendingMessages.front())) {
        std::fill(std::begin(keyboardRecord.pressUnseen), std::end(keyboardRecord.pressUnseen),
                  false);
        return false;
    }
    message = pendingMessages.front();
    pendingMessages.pop_front();
    if (message.message == MessageKeyDown && message.wParam < 256)
        keyboardRecord.pressUnseen[message.wParam] = true;
    return true;
}

// The program reads no character messages, so there is nothing to translate.
void TranslateKeyMessage(const WindowMessage&) {}

intptr_t DispatchWindowMessage(const WindowMessage& message) {
    WsWindow* window = LiveWindow(message.window);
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
    if (!pendingMessages.empty() || !videoReady || !SDL_WaitEvent(&event)) return;
    QueueEventMessages(event);
}
