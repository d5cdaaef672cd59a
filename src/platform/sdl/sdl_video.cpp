// SDL backend: starting SDL's video once, on X11 or on Wayland, with the heap tuned for rebuilds,
// or saying once which display could not be opened, and SDL's connection to the X server.
// Implements no service of its own; every file that needs the display calls it.
#include "platform/sdl/sdl_backend.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool videoReady = false;
bool videoOnWayland = false;
struct _XDisplay* sdlXConnection = nullptr;
// Set once the display has been found missing, so that it is tried and reported only once.
static bool videoMissing = false;

// Starts SDL's video. A server that is slow to accept a new connection makes SDL's driver fail
// to start; such a start is tried again for a second before the display counts as missing.
// Without a display named there is nothing to wait for.
static bool StartVideo(bool displayNamed) {
    int attempts = displayNamed ? 20 : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) SDL_Delay(50);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    }
    return false;
}

// A variable of the environment, or nullptr where it is unset or empty.
static const char* Environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// X11 wherever an X display is named, Xwayland's on a Wayland desktop too: the display-mode
// switch, its guardian and the box watch are X services. Wayland where only a Wayland display is
// named, or where SDL_VIDEODRIVER asks for it by name, as SDL documents.
static bool ChooseWayland(const char* display) {
    const char* asked = Environment("SDL_VIDEODRIVER");
    if (asked) return std::strcmp(asked, "wayland") == 0;
    return !display && Environment("WAYLAND_DISPLAY");
}

// One line on standard error that names the display that could not be opened.
static void ReportMissingDisplay(const char* display) {
    const char* wayland = Environment("WAYLAND_DISPLAY");
    if (videoOnWayland)
        std::fprintf(stderr, "korvintasel: cannot open the Wayland display \"%s\"\n",
                     wayland ? wayland : "wayland-0");
    else if (display)
        std::fprintf(stderr, "korvintasel: cannot open the X display \"%s\"\n", display);
    else
        std::fprintf(stderr,
                     "korvintasel: no display to open: neither DISPLAY nor WAYLAND_DISPLAY is "
                     "set\n");
}

// Every rebuild frees the rendering context and makes it again, with the software rasteriser's
// worker threads. glibc would give each new thread an arena of its own and raise its mmap
// threshold on the first free of a large block, serving such blocks from the heap from then on;
// both keep freed memory resident, so that resident memory would grow with every rebuild. One
// arena, and a fixed threshold that keeps the surfaces' buffers (a megabyte and more) mapped, let
// the teardown give the memory back; the blocks a frame takes and frees stay below the threshold,
// so that drawing makes no mapping calls.
static void TuneHeapForRebuilds() {
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
}

// SDL loads EGL with the first OpenGL window on Wayland and unloads it with the last one, which
// every rebuild destroys: loaded once more here, EGL and Mesa's driver stay for the process's
// life, as GLX's do on X, instead of being loaded and initialised again at every rebuild.
static void KeepWaylandGlLibrary() {
    if (videoOnWayland && SDL_GL_LoadLibrary(nullptr) != 0)
        std::fprintf(stderr, "korvintasel: no OpenGL library: %s\n", SDL_GetError());
}

bool InitVideo() {
    if (videoReady) return true;
    if (videoMissing) return false;
    TuneHeapForRebuilds();
    const char* display = Environment("DISPLAY");
    videoOnWayland = ChooseWayland(display);
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, videoOnWayland ? "wayland" : "x11",
                            SDL_HINT_OVERRIDE);
    // A fullscreen window must keep its display mode while a message box has the focus.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Closing the last window is the window's own close request, not a quit of its own.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (!StartVideo(videoOnWayland || display != nullptr)) {
        videoMissing = true;
        ReportMissingDisplay(display);
        return false;
    }
    // SDL turns SIGTERM and SIGINT into its quit; they also take down a box that is up.
    TakeBoxesDownOnQuitSignals();
    // Every X event is reported too, just before the events SDL makes of it: the event rules
    // tell SDL's own key releases from the keyboard's by them. Wayland reports none.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    KeepWaylandGlLibrary();
    // The screen saver is held off only while a window exists; no text input is wanted.
    SDL_EnableScreenSaver();
    SDL_StopTextInput();
    videoReady = true;
    return true;
}

void GiveUpVideo() {
    if (videoReady) {
        LeaveQuitSignalsToSdl();
        StopFollowingCompositorKeyboard();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    sdlXConnection = nullptr;
    videoReady = false;
    videoMissing = true;
}

// Learnt once from a hidden window made for that alone: SDL shows its connection only through a
// window, and the outputs are read and switched, and the first box shown, before the display
// window's native window exists.
struct _XDisplay* SdlConnection() {
    if (sdlXConnection || !InitVideo() || videoOnWayland) return sdlXConnection;
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
    unsigned long xWindow = 0;
    if (probe && !GetX11Window(probe, sdlXConnection, xWindow)) sdlXConnection = nullptr;
    if (probe) SDL_DestroyWindow(probe);
    return sdlXConnection;
}
