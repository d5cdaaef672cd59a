// SDL backend: the program instance, window classes, windows and the keyboard focus
// (GetProgramInstance, RegisterWindowClass, UnregisterWindowClass, AdjustWindowFrame,
// CreateDisplayWindow, ShowDisplayWindow, BringWindowToFront, GiveKeyboardFocus,
// GetFocusedWindow, DestroyDisplayWindow) on SDL2, with Xlib for the window's class hint and for
// the fullscreen state a window carries before it is mapped.
#include "platform/sdl/sdl_backend.h"

#include <malloc.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

struct WindowClassEntry {
    std::string name;
    WindowProcedureFunction procedure;
    SystemCursor cursor;
};

static WsInstance programInstance = {0};
static std::vector<WindowClassEntry> windowClasses;

static WindowClassEntry* FindWindowClass(const char* className) {
    for (WindowClassEntry& entry : windowClasses)
        if (entry.name == className) return &entry;
    return nullptr;
}

InstanceHandle GetProgramInstance() { return &programInstance; }

// The class's icon, the system's application icon, is what an X window manager shows for a
// window without an icon of its own, so there is none to set; its cursor is set on each window.
bool RegisterWindowClass(const WindowClassDesc& windowClass) {
    if (!windowClass.className || !windowClass.procedure) return false;
    if (FindWindowClass(windowClass.className)) return false;
    windowClasses.push_back({windowClass.className, windowClass.procedure, windowClass.cursor});
    return true;
}

// As on Win32, a class cannot be unregistered while one of its windows exists.
bool UnregisterWindowClass(const char* className, InstanceHandle) {
    if (!className || !FindWindowClass(className)) return false;
    for (WsWindow* live : liveWindows)
        if (live->className == className) return false;
    windowClasses.erase(
        std::find_if(windowClasses.begin(), windowClasses.end(),
                     [&](const WindowClassEntry& entry) { return entry.name == className; }));
    return true;
}

// The SDL window is created by its client size and the window manager puts the frame's corner at
// the requested position, so the rectangle stays the client rectangle.
void AdjustWindowFrame(ScreenRect&, uint32_t, uint32_t) {}

// Records the window to create; the native window follows with the surface format.
WindowHandle CreateDisplayWindow(uint32_t, const char* className, const char* title, uint32_t style,
                                 int32_t x, int32_t y, int32_t width, int32_t height,
                                 InstanceHandle) {
    if (!className || width <= 0 || height <= 0) return nullptr;
    WindowClassEntry* windowClass = FindWindowClass(className);
    if (!windowClass || !InitVideo()) return nullptr;
    WsWindow* window = new WsWindow{};
    window->className = className;
    window->title = title ? title : "";
    window->popup = (style & StylePopup) != 0;
    window->x = x;
    window->y = y;
    window->width = width;
    window->height = height;
    window->procedure = windowClass->procedure;
    window->cursor = windowClass->cursor;
    window->deviceContext.window = window;
    liveWindows.push_back(window);
    SDL_DisableScreenSaver();
    return window;
}

// The window's X class hint carries the window class name, as window managers and tools see it.
static void SetClassHint(SDL_Window* sdlWindow, const std::string& className) {
    Display* display = nullptr;
    Window xWindow = 0;
    if (!GetX11Window(sdlWindow, display, xWindow)) return;
    std::vector<char> name(className.begin(), className.end());
    name.push_back('\0');
    XClassHint hint = {name.data(), name.data()};
    XSetClassHint(display, xWindow, &hint);
    XFlush(display);
}

// A fullscreen window carries its state before it is mapped, where a window manager reads it at
// the map. SDL asks for it only by a message once the window is mapped, and weston's window
// manager drops that message when it comes before the window's Wayland surface.
static void StateFullscreenBeforeMap(SDL_Window* sdlWindow) {
    Display* display = nullptr;
    Window xWindow = 0;
    if (!GetX11Window(sdlWindow, display, xWindow)) return;
    Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    XChangeProperty(display, xWindow, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&fullscreen), 1);
    XFlush(display);
}

// The class's cursor over the program's windows; made once and kept.
static void SetClassCursor(SystemCursor cursor) {
    static SDL_Cursor* arrow = nullptr;
    switch (cursor) {
    case SystemCursor::Arrow:
        if (!arrow) arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        if (arrow) SDL_SetCursor(arrow);
        break;
    }
}

// A popup covers the switched display when a mode switch is pending: on X as a borderless window
// marked fullscreen at the corner of the output that the backend has switched itself (an SDL
// fullscreen window would switch and restore the mode on its own), on Wayland as SDL's fullscreen
// window. It is a plain borderless window otherwise; an overlapped window is decorated and
// resizable.
bool CreateNativeWindow(WsWindow* window) {
    uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    bool fullscreen = window->popup && displayModePending;
    if (window->popup) flags |= SDL_WINDOW_BORDERLESS;
    else flags |= SDL_WINDOW_RESIZABLE;
    if (fullscreen && videoOnWayland) flags |= SDL_WINDOW_FULLSCREEN;
    StartFontConfigurationLoad();
    SDL_Point position = NativeWindowPosition(window, fullscreen);
    window->sdlWindow = SDL_CreateWindow(window->title.c_str(), position.x, position.y,
                                         window->width, window->height, flags);
    if (!window->sdlWindow) return false;
    window->sdlWindowId = SDL_GetWindowID(window->sdlWindow);
    if (fullscreen) {
        if (videoOnWayland) SDL_SetWindowDisplayMode(window->sdlWindow, &pendingDisplayMode);
        StateFullscreenBeforeMap(window->sdlWindow);
    }
    SetClassHint(window->sdlWindow, window->className);
    SetClassCursor(window->cursor);
    // A key let go while no window had the focus (between the old window's end and this one's
    // focus, say) told no window: it is let go now. On Wayland SDL's keyboard state is empty
    // until the compositor gives the window the focus, with the keys held then: it is read then.
    if (!videoOnWayland) ReleaseKeysLetGo(window);
    else FollowCompositorKeyboard(window->sdlWindow);
    return true;
}

// A window over the switched display is under the guardian's watch from its show on (the
// guardian has held the layout since before the switch).
void ShowDisplayWindow(WindowHandle window) {
    WsWindow* live = LiveWindow(window);
    if (!live || !live->sdlWindow) return;
    if (live->popup && displayModePending) live->guarded = true;
    SDL_ShowWindow(live->sdlWindow);
}

bool BringWindowToFront(WindowHandle window) {
    WsWindow* live = LiveWindow(window);
    if (!live || !live->sdlWindow) return false;
    SDL_RaiseWindow(live->sdlWindow);
    return true;
}

void GiveKeyboardFocus(WindowHandle window) {
    WsWindow* live = LiveWindow(window);
    if (!live || !live->sdlWindow) return;
    SDL_SetWindowInputFocus(live->sdlWindow);
    keyboardFocus = live;
}

WindowHandle GetFocusedWindow() { return keyboardFocus; }

bool DestroyDisplayWindow(WindowHandle window) {
    WsWindow* live = LiveWindow(window);
    if (!live) return false;
    // A window destroyed while the display is switched (not restored first) leaves the desktop
    // mode to the guardian.
    if (live->sdlWindow) SDL_DestroyWindow(live->sdlWindow);
    if (live->guarded) ReleaseModeGuardian();
    UnregisterLiveWindow(live);
    delete live;
    if (liveWindows.empty()) SDL_EnableScreenSaver();
    // The context and the window are gone: hand the heap pages they freed back to the system,
    // so that rebuilds do not pile up resident memory.
    malloc_trim(0);
    return true;
}
