// SDL backend: events (PollMessage, TranslateKeyMessage, DispatchWindowMessage,
// DefaultWindowProcedure, PostQuit) and the rules that turn SDL's events into the Win32-style
// messages of the program's windows.
#include "platform/sdl/sdl_backend.h"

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

// Whether each key's last press went the system-key way; its release goes the same way, so that
// a key pressed on its own and released while Alt is held still clears its keyDown entry.
static bool pressedAsSystemKey[256] = {};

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

// F10 and keys pressed with Alt held (but not with Ctrl as well, which is AltGr) are system keys,
// as on Win32.
static void QueueKeyMessage(const SDL_KeyboardEvent& key) {
    uint32_t virtualKey = VirtualKeyOf(key.keysym);
    if (virtualKey == 0) return;
    WsWindow* window = KeyTargetWindow(key);
    if (!window) return;
    bool released = key.type == SDL_KEYUP;
    bool altHeld = (key.keysym.mod & KMOD_ALT) != 0 || virtualKey == KeyAlt;
    bool ctrlHeld = (key.keysym.mod & KMOD_CTRL) != 0;
    if (!released) pressedAsSystemKey[virtualKey] = virtualKey == KeyF10 || (altHeld && !ctrlHeld);
    intptr_t lParam = keyRepeatCountOne;
    if (altHeld) lParam |= keyAltContext;
    if (key.repeat || released) lParam |= keyWasDown;
    if (released) lParam |= keyReleased;
    uint32_t message = released ? MessageKeyUp : MessageKeyDown;
    if (pressedAsSystemKey[virtualKey]) message = released ? MessageSysKeyUp : MessageSysKeyDown;
    QueueMessage(window, message, virtualKey, lParam);
}

static void QueueFocusChange(WsWindow* window, bool gained) {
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

// SDL_QUIT comes from SIGINT and SIGTERM: they close the display window, so that every way out
// runs the teardown and restores the display.
void QueueEventMessages(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        QueueKeyMessage(event.key);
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

bool PollMessage(WindowMessage& message) {
    SDL_Event event;
    while (pendingMessages.empty() && videoReady && SDL_PollEvent(&event))
        QueueEventMessages(event);
    if (pendingMessages.empty()) return false;
    message = pendingMessages.front();
    pendingMessages.pop_front();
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
