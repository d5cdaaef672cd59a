// SDL backend: starting SDL's video once, on a driver that reaches a screen, with the heap tuned
// for rebuilds. Implements no service of its own; every file that needs the display calls it.
#include "platform/sdl/sdl_backend.h"

#include <malloc.h>

#include <cstring>

bool videoReady = false;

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
    TuneHeapForRebuilds();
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
