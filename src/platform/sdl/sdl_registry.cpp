// SDL backend: the registry of the program's live windows, the one with the keyboard focus, and
// the messages queued for them, which the window, key and event files all read and write.
#include "platform/sdl/sdl_backend.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

std::vector<WsWindow*> liveWindows;
// The window that has the keyboard focus as this program knows it: given at once by
// GiveKeyboardFocus, as the platform's focus call does, and then followed through SDL's focus
// events as they are taken.
WsWindow* keyboardFocus = nullptr;
std::deque<WindowMessage> pendingMessages;

WsWindow* LiveWindow(WindowHandle window) {
    auto found = std::find(liveWindows.begin(), liveWindows.end(), window);
    return found != liveWindows.end() ? *found : nullptr;
}

WsWindow* WindowOfDeviceContext(DeviceContextHandle deviceContext) {
    for (WsWindow* live : liveWindows)
        if (&live->deviceContext == deviceContext) return live;
    return nullptr;
}

WsWindow* WindowOfSdlId(uint32_t sdlWindowId) {
    if (sdlWindowId == 0) return nullptr;
    for (WsWindow* live : liveWindows)
        if (live->sdlWindowId == sdlWindowId) return live;
    return nullptr;
}

// A release from a destroyed window goes to the new one, so that no key stays held across a
// rebuild.
WsWindow* XEventTargetWindow(unsigned long xWindow) {
    for (WsWindow* live : liveWindows) {
        Display* display = nullptr;
        Window liveXWindow = 0;
        if (live->sdlWindow && GetX11Window(live->sdlWindow, display, liveXWindow) &&
            liveXWindow == xWindow)
            return live;
    }
    return DisplayWindow();
}

WsWindow* DisplayWindow() { return liveWindows.empty() ? nullptr : liveWindows.back(); }

bool GetX11Window(SDL_Window* sdlWindow, Display*& display, Window& xWindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdlWindow, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display = info.info.x11.display;
    xWindow = info.info.x11.window;
    return true;
}

void QueueMessage(WsWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    pendingMessages.push_back({window, message, wParam, lParam});
}

bool IsKeyRelease(uint32_t message) {
    return message == MessageKeyUp || message == MessageSysKeyUp;
}

// Messages still queued for the window go with it, but for key releases: a key let go is up
// whatever window it was let go in, so its release stays queued, for no window, and is handed to
// the display window of the moment it is dispatched.
static void DropQueuedMessages(WsWindow* window) {
    auto dropped = std::remove_if(
        pendingMessages.begin(), pendingMessages.end(), [&](const WindowMessage& message) {
            return message.window == window && !IsKeyRelease(message.message);
        });
    pendingMessages.erase(dropped, pendingMessages.end());
    for (WindowMessage& message : pendingMessages)
        if (message.window == window) message.window = nullptr;
}

void UnregisterLiveWindow(WsWindow* window) {
    DropQueuedMessages(window);
    if (keyboardFocus == window) keyboardFocus = nullptr;
    EraseFirst(liveWindows, window);
}
