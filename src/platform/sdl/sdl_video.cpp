// SDL backend: starting SDL's X11 video once, with the heap tuned for rebuilds, or saying once
// which display could not be opened. Implements no service of its own; every file that needs the
// display calls it.
#include "platform/sdl/sdl_backend.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

bool videoReady = false;
// Set once the display has been found missing, so that it is tried and reported only once.
static bool videoMissing = false;

// Starts SDL's X11 video. An X server that is slow to accept a new connection makes SDL's X11
// driver fail to start; such a start is tried again for a second before the display counts as
// missing. Without DISPLAY there is nothing to wait for.
static bool StartX11Video(bool displayNamed) {
    int attempts = displayNamed ? 20 : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) SDL_Delay(50);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    }
    return false;
}

// One line on standard error that names the display that could not be opened.
static void ReportMissingDisplay(const char* display) {
    if (display) std::fprintf(stderr, "korvintasel: cannot open the X display \"%s\"\n", display);
    else std::fprintf(stderr, "korvintasel: no X display to open: DISPLAY is not set\n");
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

bool InitVideo() {
    if (videoReady) return true;
    if (videoMissing) return false;
    TuneHeapForRebuilds();
    // The display-mode switch, its guardian and the window class are X11 services: SDL's X11
    // driver it is, whatever SDL_VIDEODRIVER says; under Wayland the viewer runs on Xwayland.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    // A fullscreen window must keep its display mode while a message box has the focus.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Closing the last window is the window's own close request, not a quit of its own.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    const char* display = std::getenv("DISPLAY");
    if (display && !*display) display = nullptr;
    if (!StartX11Video(display != nullptr)) {
        videoMissing = true;
        ReportMissingDisplay(display);
        return false;
    }
    // SDL turns SIGTERM and SIGINT into its quit; they also take down a box that is up.
    TakeBoxesDownOnQuitSignals();
    // Every X event is reported too, just before the events SDL makes of it: the event rules
    // tell SDL's own key releases from the keyboard's by them.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    // The screen saver is held off only while a window exists; no text input is wanted.
    SDL_EnableScreenSaver();
    SDL_StopTextInput();
    videoReady = true;
    return true;
}
