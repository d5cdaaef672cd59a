// SDL backend: events (PollMessage, TranslateKeyMessage, DispatchWindowMessage,
// DefaultWindowProcedure, PostQuit, WaitForMessage) and the rules that turn SDL's events into the
// Win32-style messages of the program's windows, the keys' through the key record.
#include "platform/sdl/sdl_backend.h"

#include "platform/message_poll.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

// Win32's activation states, minimised flag and size kinds, as the window procedure reads them.
constexpr uintptr_t activationInactive = 0;
constexpr uintptr_t activationActive = 1;
constexpr uintptr_t activationMinimisedFlag = uintptr_t(1) << 16;
constexpr uintptr_t sizeRestored = 0;
constexpr uintptr_t sizeMinimised = 1;
constexpr uintptr_t sizeMaximised = 2;

// The lParam of the Alt+F4 press that the default procedure turns into the close command.
constexpr intptr_t keyAltContext = intptr_t(1) << 29;

static intptr_t PackSize(int width, int height) {
    return static_cast<intptr_t>((static_cast<uint32_t>(height) & 0xFFFF) << 16 |
                                 (static_cast<uint32_t>(width) & 0xFFFF));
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
        if (xKey) TakeXKeyEvent(xEvent);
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
        if (videoOnWayland) {
            unsigned modifiers = 0;
            if (IsCompositorKeyPress(event.key, modifiers))
                QueueKeyPress(event.key, event.key.keysym.scancode, modifiers);
        } else if (xKeyEvent == KeyPress)
            QueueKeyPress(event.key, record.lastXKeycode, record.lastXState);
        break;
    case SDL_KEYUP:
        if (videoOnWayland) QueueWaylandKeyRelease(event.key);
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
        bool taken = SDL_PollEvent(&event);
        if (videoOnWayland) TakeCompositorKeyboardEvents();
        if (!taken) {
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
