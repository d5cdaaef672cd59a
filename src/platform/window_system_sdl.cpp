// The window-system layer on Linux: the whole of window_system.h on SDL2 (windows, display modes,
// OpenGL contexts, events, message boxes), Xlib for the window's class hint, Xlib and XRandR for
// the guardian that undoes a display-mode switch when the program dies, fontconfig and FreeType
// for the bitmap font, and POSIX for the file mapping.
#include "platform/window_system.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>
#include <GL/gl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

// The display window's device context: the window's own (there is one per window), so it only
// has to name its window.
struct WsDeviceContext {
    WsWindow* window;
};

// A display window. The native SDL window is made only when the surface format is chosen, since
// SDL fixes the X visual when it creates the window.
struct WsWindow {
    std::string className;
    std::string title;
    bool popup;
    int32_t x, y, width, height;
    WindowProcedureFunction procedure;
    WsDeviceContext deviceContext;
    SDL_Window* sdlWindow;
    uint32_t sdlWindowId;
    int surfaceFormat;
    bool minimised;
    bool guarded;
};

struct WsRenderContext {
    SDL_GLContext context;
};

struct WsInstance {
    int unused;
};

struct WindowClassEntry {
    std::string name;
    WindowProcedureFunction procedure;
};

static WsInstance programInstance = {0};
static std::vector<WindowClassEntry> windowClasses;
static std::vector<WsWindow*> liveWindows;
static std::vector<WsRenderContext*> liveContexts;
static std::deque<WindowMessage> pendingMessages;
static bool videoReady = false;

// The display mode that the next fullscreen window switches to when it is shown.
static SDL_DisplayMode pendingDisplayMode = {};
static bool displayModePending = false;

// The one surface format this backend offers: the request's colour depth and depth buffer on a
// double-buffered RGBA surface.
constexpr int onlySurfaceFormat = 1;

// Win32's activation states, minimised flag and size kinds, as the window procedure reads them.
constexpr uintptr_t activationInactive = 0;
constexpr uintptr_t activationActive = 1;
constexpr uintptr_t sizeRestored = 0;
constexpr uintptr_t sizeMinimised = 1;
constexpr uintptr_t sizeMaximised = 2;

// Win32 key-message lParam bits: repeat count 1, Alt held, key was down before, key released.
constexpr intptr_t keyRepeatCountOne = 1;
constexpr intptr_t keyAltContext = intptr_t(1) << 29;
constexpr intptr_t keyWasDown = intptr_t(1) << 30;
constexpr intptr_t keyReleased = intptr_t(1) << 31;

constexpr uint32_t virtualKeyAlt = 18;
constexpr uint32_t virtualKeyF4 = 115;
constexpr uint32_t virtualKeyF10 = 121;

// SDL keys and the Win32 virtual-key codes they stand for. SDL's key codes follow the keyboard
// layout, as virtual-key codes do; SDL already gives the digit row its digits on every layout.
struct KeyCodeEntry {
    SDL_Keycode key;
    uint32_t virtualKey;
};

static const KeyCodeEntry keyCodeTable[] = {
    {SDLK_BACKSPACE, 8},
    {SDLK_TAB, 9},
    {SDLK_RETURN, 13},
    {SDLK_KP_ENTER, 13},
    {SDLK_LSHIFT, 16},
    {SDLK_RSHIFT, 16},
    {SDLK_LCTRL, 17},
    {SDLK_RCTRL, 17},
    {SDLK_LALT, 18},
    {SDLK_RALT, 18},
    {SDLK_PAUSE, 19},
    {SDLK_CAPSLOCK, 20},
    {SDLK_ESCAPE, 27},
    {SDLK_SPACE, 32},
    {SDLK_PAGEUP, 33},
    {SDLK_PAGEDOWN, 34},
    {SDLK_END, 35},
    {SDLK_HOME, 36},
    {SDLK_LEFT, 37},
    {SDLK_UP, 38},
    {SDLK_RIGHT, 39},
    {SDLK_DOWN, 40},
    {SDLK_PRINTSCREEN, 44},
    {SDLK_INSERT, 45},
    {SDLK_DELETE, 46},
    {SDLK_0, 48},
    {SDLK_1, 49},
    {SDLK_2, 50},
    {SDLK_3, 51},
    {SDLK_4, 52},
    {SDLK_5, 53},
    {SDLK_6, 54},
    {SDLK_7, 55},
    {SDLK_8, 56},
    {SDLK_9, 57},
    {SDLK_a, 65},
    {SDLK_b, 66},
    {SDLK_c, 67},
    {SDLK_d, 68},
    {SDLK_e, 69},
    {SDLK_f, 70},
    {SDLK_g, 71},
    {SDLK_h, 72},
    {SDLK_i, 73},
    {SDLK_j, 74},
    {SDLK_k, 75},
    {SDLK_l, 76},
    {SDLK_m, 77},
    {SDLK_n, 78},
    {SDLK_o, 79},
    {SDLK_p, 80},
    {SDLK_q, 81},
    {SDLK_r, 82},
    {SDLK_s, 83},
    {SDLK_t, 84},
    {SDLK_u, 85},
    {SDLK_v, 86},
    {SDLK_w, 87},
    {SDLK_x, 88},
    {SDLK_y, 89},
    {SDLK_z, 90},
    {SDLK_LGUI, 91},
    {SDLK_RGUI, 92},
    {SDLK_APPLICATION, 93},
    {SDLK_KP_0, 96},
    {SDLK_KP_1, 97},
    {SDLK_KP_2, 98},
    {SDLK_KP_3, 99},
    {SDLK_KP_4, 100},
    {SDLK_KP_5, 101},
    {SDLK_KP_6, 102},
    {SDLK_KP_7, 103},
    {SDLK_KP_8, 104},
    {SDLK_KP_9, 105},
    {SDLK_KP_MULTIPLY, 106},
    {SDLK_KP_PLUS, 107},
    {SDLK_KP_MINUS, 109},
    {SDLK_KP_PERIOD, 110},
    {SDLK_KP_DIVIDE, 111},
    {SDLK_F1, 112},
    {SDLK_F2, 113},
    {SDLK_F3, 114},
    {SDLK_F4, 115},
    {SDLK_F5, 116},
    {SDLK_F6, 117},
    {SDLK_F7, 118},
    {SDLK_F8, 119},
    {SDLK_F9, 120},
    {SDLK_F10, 121},
    {SDLK_F11, 122},
    {SDLK_F12, 123},
    {SDLK_NUMLOCKCLEAR, 144},
    {SDLK_SCROLLLOCK, 145},
    {SDLK_SEMICOLON, 186},
    {SDLK_EQUALS, 187},
    {SDLK_COMMA, 188},
    {SDLK_MINUS, 189},
    {SDLK_PERIOD, 190},
    {SDLK_SLASH, 191},
    {SDLK_BACKQUOTE, 192},
    {SDLK_LEFTBRACKET, 219},
    {SDLK_BACKSLASH, 220},
    {SDLK_RIGHTBRACKET, 221},
    {SDLK_QUOTE, 222},
};

static uint32_t LookUpVirtualKey(SDL_Keycode key) {
    for (const KeyCodeEntry& entry : keyCodeTable)
        if (entry.key == key) return entry.virtualKey;
    return 0;
}

// The virtual-key code of a key, 0 for none. A letter key that types no Latin letter (a Cyrillic
// or Greek layout, say) is named by the letter at its position on a US keyboard.
static uint32_t VirtualKeyOf(const SDL_Keysym& keysym) {
    uint32_t virtualKey = LookUpVirtualKey(keysym.sym);
    bool typesNonLatin = keysym.sym >= 0x80 && !(keysym.sym & SDLK_SCANCODE_MASK);
    if (virtualKey == 0 && typesNonLatin && keysym.scancode >= SDL_SCANCODE_A &&
        keysym.scancode <= SDL_SCANCODE_Z)
        virtualKey = LookUpVirtualKey(SDLK_a + (keysym.scancode - SDL_SCANCODE_A));
    return virtualKey;
}

// SDL's drivers that draw into memory only: no window of theirs ever reaches a screen.
static bool IsHeadlessVideoDriver(const char* driver) {
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// Starts SDL's video on a driver that reaches a screen. An X server that is slow to accept a new
// connection makes SDL pass over its X11 driver and settle on a headless one; such a start is
// undone and tried again for a second before the display counts as missing.
static bool StartScreenVideo() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            if (!IsHeadlessVideoDriver(SDL_GetCurrentVideoDriver())) return true;
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
        SDL_Delay(50);
    }
    return false;
}

static bool InitVideo() {
    if (videoReady) return true;
    // Every rebuild frees the rendering context and makes it again, with the software
    // rasteriser's worker threads. glibc would give each new thread an arena of its own and
    // raise its mmap threshold on the first free of a large block, serving such blocks from the
    // heap from then on; both keep freed memory resident, so that resident memory would grow
    // with every rebuild. One arena, and a fixed threshold that keeps the surfaces' buffers
    // (a megabyte and more) mapped, let the teardown give the memory back; the blocks a frame
    // takes and frees stay below the threshold, so that drawing makes no mapping calls.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    // A fullscreen window must keep its display mode while a message box has the focus.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Closing the last window is the window's own close request, not a quit of its own.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (!StartScreenVideo()) return false;
    // The screen saver is held off only while a window exists; no text input is wanted.
    SDL_EnableScreenSaver();
    SDL_StopTextInput();
    videoReady = true;
    return true;
}

// The screen layout before a fullscreen switch, as the guardian puts it back: the screen size and
// every active CRTC's mode, position, rotation and outputs. Fixed arrays, so that the guardian
// process needs no memory of its own until it restores.
constexpr int maxSavedCrtcs = 16;
constexpr int maxSavedOutputs = 16;

struct SavedCrtc {
    RRCrtc crtc;
    RRMode mode;
    int x, y;
    Rotation rotation;
    int outputCount;
    RROutput outputs[maxSavedOutputs];
};

struct SavedScreenLayout {
    int width, height, widthMm, heightMm;
    int crtcCount;
    SavedCrtc crtcs[maxSavedCrtcs];
};

// The layout saved at the last switch, and the guardian's process and the viewer's end of its
// socket while that switch is guarded (else -1).
static SavedScreenLayout savedLayout;
static int guardianSocket = -1;
static pid_t guardianProcess = -1;
constexpr char guardianRestoredByViewer = 'R';

static bool SaveScreenLayout(Display* display, SavedScreenLayout& layout) {
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources) return false;
    layout.width = DisplayWidth(display, screen);
    layout.height = DisplayHeight(display, screen);
    // A screen that reports no physical size is given one of 96 dots per inch.
    layout.widthMm = DisplayWidthMM(display, screen);
    layout.heightMm = DisplayHeightMM(display, screen);
    if (layout.widthMm <= 0 || layout.heightMm <= 0) {
        layout.widthMm = layout.width * 254 / 960;
        layout.heightMm = layout.height * 254 / 960;
    }
    layout.crtcCount = 0;
    for (int i = 0; i < resources->ncrtc && layout.crtcCount < maxSavedCrtcs; ++i) {
        XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        if (!info) continue;
        if (info->mode != None) {
            SavedCrtc& saved = layout.crtcs[layout.crtcCount++];
            saved.crtc = resources->crtcs[i];
            saved.mode = info->mode;
            saved.x = info->x;
            saved.y = info->y;
            saved.rotation = info->rotation;
            saved.outputCount = std::min(info->noutput, maxSavedOutputs);
            std::copy(info->outputs, info->outputs + saved.outputCount, saved.outputs);
        }
        XRRFreeCrtcInfo(info);
    }
    XRRFreeScreenResources(resources);
    return layout.crtcCount > 0;
}

static int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Puts the saved layout back on a connection of the guardian's own. The screen first grows to
// hold both layouts, so that neither the old nor the new CRTC setting ever lies outside it.
static void RestoreScreenLayout(const SavedScreenLayout& layout) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    XSetErrorHandler(IgnoreXError);
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (resources) {
        XGrabServer(display);
        int width = std::max(layout.width, DisplayWidth(display, screen));
        int height = std::max(layout.height, DisplayHeight(display, screen));
        XRRSetScreenSize(display, root, width, height, layout.widthMm, layout.heightMm);
        for (int i = 0; i < layout.crtcCount; ++i) {
            const SavedCrtc& saved = layout.crtcs[i];
            XRRSetCrtcConfig(display, resources, saved.crtc, CurrentTime, saved.x, saved.y,
                             saved.mode, saved.rotation,
                             const_cast<RROutput*>(saved.outputs), saved.outputCount);
        }
        XRRSetScreenSize(display, root, layout.width, layout.height, layout.widthMm,
                         layout.heightMm);
        XUngrabServer(display);
        XRRFreeScreenResources(resources);
    }
    XSync(display, False);
    XCloseDisplay(display);
}

// Whether the viewer said it restored the mode itself: one byte on the socket. Read without
// waiting, since the viewer may be gone with the byte still unread.
static bool ViewerRestoredMode(int socket) {
    char word = 0;
    ssize_t got = 0;
    do got = recv(socket, &word, 1, MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    return got == 1 && word == guardianRestoredByViewer;
}

// Waits until the viewer has said something or is gone. The viewer's end of the socket alone is
// not enough: a process the viewer forked (SDL's message box runs in one) may hold a copy of it
// after the viewer has died, so the viewer's own process is watched as well where the system
// offers a process descriptor.
static void WaitForViewer(int socket, pid_t viewer) {
    int viewerProcess = static_cast<int>(syscall(SYS_pidfd_open, viewer, 0));
    // Once the guardian has been handed to another parent, the viewer is gone already.
    if (getppid() != viewer) return;
    pollfd watched[2] = {{socket, POLLIN, 0}, {viewerProcess, POLLIN, 0}};
    while (poll(watched, viewerProcess >= 0 ? 2 : 1, -1) < 0 && errno == EINTR) {
    }
}

// The guardian process: it holds nothing of the viewer's (no X connection, no terminal), outlives
// a killed process group in a session of its own, and goes by a name of its own. It restores the
// saved layout unless the viewer says it has restored the mode itself.
static void RunGuardian(int socket, pid_t viewer, const SavedScreenLayout& layout) {
    if (socket > 3) close_range(3, static_cast<unsigned>(socket) - 1, 0);
    close_range(static_cast<unsigned>(socket) + 1, ~0U, 0);
    int nullDevice = open("/dev/null", O_RDWR);
    if (nullDevice >= 0) {
        dup2(nullDevice, 0);
        dup2(nullDevice, 1);
        dup2(nullDevice, 2);
        if (nullDevice > 2) close(nullDevice);
    }
    setsid();
    prctl(PR_SET_NAME, "korvintasel-grd");
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        signal(signalNumber, SIG_IGN);
    WaitForViewer(socket, viewer);
    if (!ViewerRestoredMode(socket)) RestoreScreenLayout(layout);
    _exit(0);
}

// Starts the guardian of the switch that showing window is about to make. The platform's switch
// is undone by the system whenever the process ends; this gives ours the same property.
static void StartModeGuardian(SDL_Window* sdlWindow) {
    if (guardianSocket >= 0) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdlWindow, &info) || info.subsystem != SDL_SYSWM_X11) return;
    if (!SaveScreenLayout(info.info.x11.display, savedLayout)) return;
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return;
    pid_t viewer = getpid();
    pid_t guardian = fork();
    if (guardian == 0) RunGuardian(sockets[1], viewer, savedLayout);
    close(sockets[1]);
    if (guardian < 0) {
        close(sockets[0]);
        return;
    }
    guardianSocket = sockets[0];
    guardianProcess = guardian;
}

// The viewer has put the display back itself: the guardian goes without touching it. It ends as
// soon as it reads that, so reaping it costs no real wait.
static void ReleaseModeGuardian() {
    if (guardianSocket < 0) return;
    send(guardianSocket, &guardianRestoredByViewer, 1, MSG_NOSIGNAL);
    close(guardianSocket);
    guardianSocket = -1;
    while (waitpid(guardianProcess, nullptr, 0) < 0 && errno == EINTR) {
    }
    guardianProcess = -1;
}

static WsWindow* LiveWindow(WindowHandle window) {
    for (WsWindow* live : liveWindows)
        if (live == window) return live;
    return nullptr;
}

static WsWindow* WindowOfDeviceContext(DeviceContextHandle deviceContext) {
    for (WsWindow* live : liveWindows)
        if (&live->deviceContext == deviceContext) return live;
    return nullptr;
}

static WsWindow* WindowOfSdlId(uint32_t sdlWindowId) {
    for (WsWindow* live : liveWindows)
        if (live->sdlWindow && live->sdlWindowId == sdlWindowId) return live;
    return nullptr;
}

// The display window: the newest window that exists.
static WsWindow* DisplayWindow() { return liveWindows.empty() ? nullptr : liveWindows.back(); }

static bool LiveContext(RenderContextHandle context) {
    for (WsRenderContext* live : liveContexts)
        if (live == context) return true;
    return false;
}

static WindowClassEntry* FindWindowClass(const char* className) {
    for (WindowClassEntry& entry : windowClasses)
        if (entry.name == className) return &entry;
    return nullptr;
}

InstanceHandle GetProgramInstance() { return &programInstance; }

bool RegisterWindowClass(const WindowClassDesc& windowClass) {
    if (!windowClass.className || !windowClass.procedure) return false;
    if (FindWindowClass(windowClass.className)) return false;
    windowClasses.push_back({windowClass.className, windowClass.procedure});
    return true;
}

// As on Win32, a class cannot be unregistered while one of its windows exists.
bool UnregisterWindowClass(const char* className, InstanceHandle) {
    if (!className || !FindWindowClass(className)) return false;
    for (WsWindow* live : liveWindows)
        if (live->className == className) return false;
    for (size_t i = 0; i < windowClasses.size(); ++i) {
        if (windowClasses[i].name == className) {
            windowClasses.erase(windowClasses.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    return true;
}

// Only a mode of exactly the requested size is accepted; among those, one of the requested depth
// where the display has it (an X server cannot change a display's depth). SDL switches to it when
// the fullscreen window is shown.
bool ChangeDisplayMode(const DisplayModeRequest& mode) {
    if (!InitVideo()) return false;
    bool found = false;
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode offered = {};
        if (SDL_GetDisplayMode(0, i, &offered) != 0) continue;
        if (offered.w != mode.width || offered.h != mode.height) continue;
        bool depthMatches = static_cast<int32_t>(SDL_BITSPERPIXEL(offered.format)) ==
                            mode.bitsPerPixel;
        if (!found || depthMatches) pendingDisplayMode = offered;
        found = true;
        if (depthMatches) break;
    }
    displayModePending = found;
    return found;
}

// Leaving fullscreen makes SDL return the display to its desktop mode.
void RestoreDisplayMode() {
    displayModePending = false;
    for (WsWindow* live : liveWindows) {
        if (live->sdlWindow && (SDL_GetWindowFlags(live->sdlWindow) & SDL_WINDOW_FULLSCREEN))
            SDL_SetWindowFullscreen(live->sdlWindow, 0);
        live->guarded = false;
    }
    ReleaseModeGuardian();
}

void SetCursorVisible(bool visible) {
    if (!InitVideo()) return;
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

// The SDL window is created by its client size and the window manager puts the frame's corner at
// the requested position, so the rectangle stays the client rectangle.
void AdjustWindowFrame(ScreenRect&, uint32_t, uint32_t) {}

// Records the window to create; the native window follows with the surface format.
WindowHandle CreateDisplayWindow(uint32_t, const char* className, const char* title,
                                 uint32_t style, int32_t x, int32_t y, int32_t width,
                                 int32_t height, InstanceHandle) {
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
    window->deviceContext.window = window;
    liveWindows.push_back(window);
    SDL_DisableScreenSaver();
    return window;
}

// The window's X class hint carries the window class name, as window managers and tools see it.
static void SetClassHint(SDL_Window* sdlWindow, const std::string& className) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdlWindow, &info) || info.subsystem != SDL_SYSWM_X11) return;
    std::vector<char> name(className.begin(), className.end());
    name.push_back('\0');
    XClassHint hint = {name.data(), name.data()};
    XSetClassHint(info.info.x11.display, info.info.x11.window, &hint);
    XFlush(info.info.x11.display);
}

// A popup covers the switched display as a fullscreen window when a mode switch is pending, and
// is a plain borderless window otherwise; an overlapped window is decorated and resizable.
static bool CreateNativeWindow(WsWindow* window) {
    uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    bool fullscreen = window->popup && displayModePending;
    if (window->popup) flags |= SDL_WINDOW_BORDERLESS;
    else flags |= SDL_WINDOW_RESIZABLE;
    if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
    window->sdlWindow = SDL_CreateWindow(window->title.c_str(), window->x, window->y,
                                         window->width, window->height, flags);
    if (!window->sdlWindow) return false;
    window->sdlWindowId = SDL_GetWindowID(window->sdlWindow);
    if (fullscreen) SDL_SetWindowDisplayMode(window->sdlWindow, &pendingDisplayMode);
    SetClassHint(window->sdlWindow, window->className);
    return true;
}

// Red and blue get a third of the colour bits each and green the rest, at most 8 each, as
// minimums: 16 bits ask for 5-6-5, 24 and 32 bits for 8-8-8.
static void SetSurfaceAttributes(const PixelFormatRequest& request) {
    int red = std::min(8, request.colorBits / 3);
    int green = std::min(8, request.colorBits - 2 * red);
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, red);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, request.depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, request.stencilBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER,
                        (request.flags & PixelFormatDoubleBuffer) != 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

// Showing a fullscreen window switches the display mode, under the guardian's watch.
void ShowDisplayWindow(WindowHandle window) {
    WsWindow* live = LiveWindow(window);
    if (!live || !live->sdlWindow) return;
    if (SDL_GetWindowFlags(live->sdlWindow) & SDL_WINDOW_FULLSCREEN) {
        StartModeGuardian(live->sdlWindow);
        live->guarded = true;
    }
    SDL_ShowWindow(live->sdlWindow);
}

bool BringWindowToFront(WindowHandle window) {
    WsWindow* live = LiveWindow(window);
    if (!live || !live->sdlWindow) return false;
    SDL_RaiseWindow(live->sdlWindow);
    return true;
}

// The window that has the keyboard focus as this program knows it: given at once by
// GiveKeyboardFocus, as the platform's focus call does, and then followed through SDL's focus
// events as they are taken.
static WsWindow* keyboardFocus = nullptr;

void GiveKeyboardFocus(WindowHandle window) {
    WsWindow* live = LiveWindow(window);
    if (!live || !live->sdlWindow) return;
    SDL_SetWindowInputFocus(live->sdlWindow);
    keyboardFocus = live;
}

WindowHandle GetFocusedWindow() { return keyboardFocus; }

// Messages still queued for the window go with it.
bool DestroyDisplayWindow(WindowHandle window) {
    WsWindow* live = LiveWindow(window);
    if (!live) return false;
    for (auto it = pendingMessages.begin(); it != pendingMessages.end();)
        it = it->window == window ? pendingMessages.erase(it) : it + 1;
    // SDL gives the desktop mode back when it destroys a fullscreen window.
    if (live->sdlWindow) SDL_DestroyWindow(live->sdlWindow);
    if (live->guarded) ReleaseModeGuardian();
    if (keyboardFocus == live) keyboardFocus = nullptr;
    for (size_t i = 0; i < liveWindows.size(); ++i) {
        if (liveWindows[i] == live) {
            liveWindows.erase(liveWindows.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    delete live;
    if (liveWindows.empty()) SDL_EnableScreenSaver();
    // The context and the window are gone: hand the heap pages they freed back to the system,
    // so that rebuilds do not pile up resident memory.
    malloc_trim(0);
    return true;
}

DeviceContextHandle GetWindowDeviceContext(WindowHandle window) {
    WsWindow* live = LiveWindow(window);
    return live ? &live->deviceContext : nullptr;
}

bool ReleaseWindowDeviceContext(WindowHandle window, DeviceContextHandle deviceContext) {
    WsWindow* live = LiveWindow(window);
    return live && &live->deviceContext == deviceContext;
}

// Choosing the format creates the native window on an X visual that has it; 0 when SDL finds no
// such visual.
int ChooseSurfaceFormat(DeviceContextHandle deviceContext, const PixelFormatRequest& request) {
    WsWindow* window = WindowOfDeviceContext(deviceContext);
    if (!window) return 0;
    if (window->sdlWindow) return onlySurfaceFormat;
    SetSurfaceAttributes(request);
    return CreateNativeWindow(window) ? onlySurfaceFormat : 0;
}

// As on Win32, a window's format is set once; setting the same format again succeeds.
bool SetSurfaceFormat(DeviceContextHandle deviceContext, int format, const PixelFormatRequest&) {
    WsWindow* window = WindowOfDeviceContext(deviceContext);
    if (!window || !window->sdlWindow || format != onlySurfaceFormat) return false;
    if (window->surfaceFormat != 0 && window->surfaceFormat != format) return false;
    window->surfaceFormat = format;
    return true;
}

// SDL makes a new context current; like the platform's, it is made current only on request.
RenderContextHandle CreateRenderContext(DeviceContextHandle deviceContext) {
    WsWindow* window = WindowOfDeviceContext(deviceContext);
    if (!window || !window->sdlWindow || window->surfaceFormat == 0) return nullptr;
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
    SDL_GLContext context = SDL_GL_CreateContext(window->sdlWindow);
    if (!context) return nullptr;
    SDL_GL_MakeCurrent(previousWindow, previousContext);
    WsRenderContext* renderContext = new WsRenderContext{context};
    liveContexts.push_back(renderContext);
    return renderContext;
}

// A null context makes none current. Presenting follows the display's refresh where the driver
// allows a swap interval; the frame loop itself never waits.
bool MakeRenderContextCurrent(DeviceContextHandle deviceContext, RenderContextHandle context) {
    if (!context) return SDL_GL_MakeCurrent(nullptr, nullptr) == 0;
    WsWindow* window = WindowOfDeviceContext(deviceContext);
    if (!window || !window->sdlWindow || !LiveContext(context)) return false;
    if (SDL_GL_MakeCurrent(window->sdlWindow, context->context) != 0) return false;
    SDL_GL_SetSwapInterval(1);
    return true;
}

bool DeleteRenderContext(RenderContextHandle context) {
    if (!LiveContext(context)) return false;
    SDL_GL_DeleteContext(context->context);
    for (size_t i = 0; i < liveContexts.size(); ++i) {
        if (liveContexts[i] == context) {
            liveContexts.erase(liveContexts.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    delete context;
    return true;
}

bool PresentFrame(DeviceContextHandle deviceContext) {
    WsWindow* window = WindowOfDeviceContext(deviceContext);
    if (!window || !window->sdlWindow) return false;
    SDL_GL_SwapWindow(window->sdlWindow);
    return true;
}

static void QueueMessage(WsWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    pendingMessages.push_back({window, message, wParam, lParam});
}

static intptr_t PackSize(int width, int height) {
    return static_cast<intptr_t>((static_cast<uint32_t>(height) & 0xFFFF) << 16 |
                                 (static_cast<uint32_t>(width) & 0xFFFF));
}

// Whether each key's last press went the system-key way; its release goes the same way, so that
// a key pressed on its own and released while Alt is held still clears its keyDown entry.
static bool pressedAsSystemKey[256] = {};

// F10 and keys pressed with Alt held (but not with Ctrl as well, which is AltGr) are system keys,
// as on Win32.
static void QueueKeyMessage(const SDL_KeyboardEvent& key) {
    uint32_t virtualKey = VirtualKeyOf(key.keysym);
    if (virtualKey == 0) return;
    bool released = key.type == SDL_KEYUP;
    // A release from a window that is gone goes to the display window, so that no key stays
    // held across a rebuild; anything else from such a window is dropped. SDL names no window
    // (ID 0) for keys that arrive before it has handed a new window its keyboard focus, some
    // 200 ms after the window shows, although the X server already delivers them to it: those
    // go to the display window too.
    WsWindow* window = WindowOfSdlId(key.windowID);
    if (!window && (released || key.windowID == 0)) window = DisplayWindow();
    if (!window) return;
    bool altHeld = (key.keysym.mod & KMOD_ALT) != 0 || virtualKey == virtualKeyAlt;
    bool ctrlHeld = (key.keysym.mod & KMOD_CTRL) != 0;
    if (!released)
        pressedAsSystemKey[virtualKey] = virtualKey == virtualKeyF10 || (altHeld && !ctrlHeld);
    intptr_t lParam = keyRepeatCountOne;
    if (altHeld) lParam |= keyAltContext;
    if (key.repeat || released) lParam |= keyWasDown;
    if (released) lParam |= keyReleased;
    uint32_t message = released ? MessageKeyUp : MessageKeyDown;
    if (pressedAsSystemKey[virtualKey]) message = released ? MessageSysKeyUp : MessageSysKeyDown;
    QueueMessage(window, message, virtualKey, lParam);
}

// Minimising and restoring arrive as activation with the minimised flag in the high word, along
// with the size notifications Win32 sends then (0 x 0 while minimised).
static void QueueWindowEventMessages(const SDL_WindowEvent& event) {
    WsWindow* window = WindowOfSdlId(event.windowID);
    if (!window) return;
    uintptr_t minimisedFlag = static_cast<uintptr_t>(1) << 16;
    switch (event.event) {
    case SDL_WINDOWEVENT_MINIMIZED:
        window->minimised = true;
        QueueMessage(window, MessageActivate, activationInactive | minimisedFlag, 0);
        QueueMessage(window, MessageSize, sizeMinimised, PackSize(0, 0));
        break;
    case SDL_WINDOWEVENT_RESTORED:
        if (window->minimised) {
            int width = 0, height = 0;
            SDL_GetWindowSize(window->sdlWindow, &width, &height);
            window->minimised = false;
            QueueMessage(window, MessageSize, sizeRestored, PackSize(width, height));
            QueueMessage(window, MessageActivate, activationActive, 0);
        }
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST: {
        if (event.event == SDL_WINDOWEVENT_FOCUS_GAINED) keyboardFocus = window;
        else if (keyboardFocus == window) keyboardFocus = nullptr;
        uintptr_t state = event.event == SDL_WINDOWEVENT_FOCUS_GAINED ? activationActive
                                                                      : activationInactive;
        QueueMessage(window, MessageActivate, state | (window->minimised ? minimisedFlag : 0), 0);
        break;
    }
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        bool maximised = (SDL_GetWindowFlags(window->sdlWindow) & SDL_WINDOW_MAXIMIZED) != 0;
        QueueMessage(window, MessageSize, maximised ? sizeMaximised : sizeRestored,
                     PackSize(event.data1, event.data2));
        break;
    }
    case SDL_WINDOWEVENT_CLOSE:
        QueueMessage(window, MessageClose, 0, 0);
        break;
    default:
        break;
    }
}

// SDL_QUIT comes from SIGINT and SIGTERM: they close the display window, so that every way out
// runs the teardown and restores the display.
static void QueueEventMessages(const SDL_Event& event) {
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
    if (message == MessageSysKeyDown && wParam == virtualKeyF4 && (lParam & keyAltContext))
        return live->procedure(live, MessageSysCommand, SysCommandClose, 0);
    if (message == MessageSysCommand && (wParam & 0xFFF0) == SysCommandClose)
        return live->procedure(live, MessageClose, 0, 0);
    return 0;
}

void PostQuit(int exitCode) {
    pendingMessages.push_back({nullptr, MessageQuit, static_cast<uintptr_t>(exitCode), 0});
}

static uint32_t MessageBoxIconFlag(uint32_t flags) {
    switch (flags & 0xF0) {
    case BoxIconExclamation:
        return SDL_MESSAGEBOX_WARNING;
    case BoxIconStop:
        return SDL_MESSAGEBOX_ERROR;
    default:
        return SDL_MESSAGEBOX_INFORMATION;
    }
}

// Return chooses Yes (or OK) and Escape No (or OK); a box closed without a button counts as No
// (or OK). A box that cannot be shown writes its caption and text on standard error.
int ShowMessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t flags) {
    const SDL_MessageBoxButtonData okButtons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
         AnswerOk, "OK"}};
    const SDL_MessageBoxButtonData yesNoButtons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, AnswerYes, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, AnswerNo, "No"}};
    bool yesNo = (flags & 0x0F) == BoxYesNo;
    WsWindow* ownerWindow = LiveWindow(owner);
    SDL_MessageBoxData box = {};
    box.flags = MessageBoxIconFlag(flags) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = ownerWindow ? ownerWindow->sdlWindow : nullptr;
    box.title = caption ? caption : "";
    box.message = text ? text : "";
    box.numbuttons = yesNo ? 2 : 1;
    box.buttons = yesNo ? yesNoButtons : okButtons;
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) {
        std::fprintf(stderr, "%s: %s\n", box.title, box.message);
        return AnswerNone;
    }
    // As on Win32, the owner is active again once its modal box has gone.
    if (LiveWindow(owner) && ownerWindow->sdlWindow) {
        SDL_RaiseWindow(ownerWindow->sdlWindow);
        GiveKeyboardFocus(ownerWindow);
    }
    if (pressed < 0) return yesNo ? AnswerNo : AnswerOk;
    return pressed;
}

struct ResolvedFont {
    std::string file;
    int index;
    bool embolden;
};

// fontconfig maps the face name to an installed face of the weight and slant asked for (for
// "Courier New", its metric-compatible substitute), and says when the weight must be synthesised.
static bool ResolveFont(const FontRequest& font, ResolvedFont& resolved) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    int weight = font.weight > 0 ? font.weight : 400;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.faceName));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, font.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8* file = nullptr;
    FcBool embolden = FcFalse;
    bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
    if (found) resolved.file = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &resolved.index) != FcResultMatch)
        resolved.index = 0;
    FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden);
    resolved.embolden = embolden == FcTrue;
    FcPatternDestroy(match);
    return found;
}

// Sizes the face as the platform's font mapper does: a negative height is the em height, a
// positive one the cell height (ascent plus descent); a nonzero width is the average character
// width, reached by scaling horizontally.
static bool SizeFace(FT_Face face, const FontRequest& font) {
    const TT_OS2* metrics = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    double unitsPerEm = face->units_per_EM;
    if (font.height == 0 || unitsPerEm <= 0) return false;
    double emHeight = -font.height;
    if (font.height > 0) {
        double cell = metrics ? metrics->usWinAscent + metrics->usWinDescent : face->height;
        emHeight = font.height * unitsPerEm / cell;
    }
    double emWidth = emHeight;
    if (font.width > 0) {
        double averageWidth = metrics && metrics->xAvgCharWidth > 0 ? metrics->xAvgCharWidth
                                                                     : face->max_advance_width;
        emWidth = font.width * unitsPerEm / averageWidth;
    }
    FT_F26Dot6 width = std::max<FT_F26Dot6>(1, std::lround(emWidth * 64));
    FT_F26Dot6 height = std::max<FT_F26Dot6>(1, std::lround(emHeight * 64));
    return FT_Set_Char_Size(face, width, height, 72, 72) == 0;
}

// Compiles one glyph into a list that draws its bitmap with the baseline origin at the raster
// position and moves the raster position by the advance rounded to whole pixels. FreeType's rows
// run top-down and OpenGL's bottom-up.
static void CompileGlyphList(GLuint list, FT_GlyphSlot glyph) {
    const FT_Bitmap& bitmap = glyph->bitmap;
    int pitch = std::abs(bitmap.pitch);
    std::vector<GLubyte> rows(static_cast<size_t>(pitch) * bitmap.rows);
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        unsigned sourceRow = bitmap.pitch > 0 ? row : bitmap.rows - 1 - row;
        std::memcpy(&rows[static_cast<size_t>(bitmap.rows - 1 - row) * pitch],
                    bitmap.buffer + static_cast<size_t>(sourceRow) * pitch, pitch);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch * 8);
    glNewList(list, GL_COMPILE);
    glBitmap(static_cast<GLsizei>(bitmap.width), static_cast<GLsizei>(bitmap.rows),
             static_cast<GLfloat>(-glyph->bitmap_left),
             static_cast<GLfloat>(static_cast<int>(bitmap.rows) - glyph->bitmap_top),
             static_cast<GLfloat>((glyph->advance.x + 32) >> 6), 0.0f,
             rows.empty() ? nullptr : rows.data());
    glEndList();
}

// One-bit glyph bitmaps; a character the face lacks gets the face's missing-glyph shape, as the
// platform's default character. The strike-out and underline are never part of the bitmaps.
static void CompileGlyphLists(FT_Face face, bool embolden, uint32_t firstChar, uint32_t count,
                              uint32_t listBase) {
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (uint32_t k = 0; k < count; ++k) {
        FT_UInt glyphIndex = FT_Get_Char_Index(face, firstChar + k);
        if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_TARGET_MONO) != 0) continue;
        if (embolden) FT_GlyphSlot_Embolden(face->glyph);
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) continue;
        CompileGlyphList(listBase + k, face->glyph);
    }
    glPopClientAttrib();
}

// Character codes are taken as Latin-1, which agrees with the ANSI code page on 32 to 127.
bool BuildFontBitmapLists(DeviceContextHandle, const FontRequest& font, uint32_t firstChar,
                          uint32_t count, uint32_t listBase) {
    if (!font.faceName) return false;
    ResolvedFont resolved;
    if (!ResolveFont(font, resolved)) return false;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    FT_Face face = nullptr;
    bool built = false;
    if (FT_New_Face(library, resolved.file.c_str(), resolved.index, &face) == 0) {
        built = SizeFace(face, font);
        if (built) CompileGlyphLists(face, resolved.embolden, firstChar, count, listBase);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return built;
}

bool MapFileReadOnly(const char* path, const uint8_t*& data, size_t& size) {
    int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    struct stat status;
    bool mappable = fstat(file, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
    void* mapping = MAP_FAILED;
    if (mappable)
        mapping = mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE,
                       file, 0);
    close(file);
    if (mapping == MAP_FAILED) return false;
    data = static_cast<const uint8_t*>(mapping);
    size = static_cast<size_t>(status.st_size);
    return true;
}

void UnmapFile(const uint8_t* data, size_t size) {
    if (data) munmap(const_cast<uint8_t*>(data), size);
}
