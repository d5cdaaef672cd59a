// The start-up and rebuild floor: only what no implementation of the viewer can avoid on SDL and
// X11, timed by phase. It starts SDL's video on X11, creates a 1024x768 window with the viewer's
// surface request, windowed or fullscreen with the display mode switched, creates an OpenGL
// context and makes it current, clears and presents one frame; for the rebuild it destroys the
// context and the window and does the same again in the other mode.
// Usage: startup-floor windowed|fullscreen [rebuild]; prints the phase log (phase_log.h).
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstring>

#include "phase_log.h"
#include "viewer_surface.h"

static SDL_Window* window = nullptr;
static SDL_GLContext context = nullptr;

// Every phase of the floor is one call of SDL or OpenGL, so all of it is shared with the viewer.
static void EndSharedPhase(const char* name, double startMs) {
    AddSharedMs(MonotonicMs() - startMs);
    EndPhase(name);
}

static bool StartVideo() {
    double start = MonotonicMs();
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    EndSharedPhase("video", start);
    return true;
}

// A fullscreen window of the viewer's size makes SDL switch the display to the closest mode,
// 1024x768, when the window shows.
static bool OpenWindow(bool fullscreen) {
    double start = MonotonicMs();
    uint32_t flags = SDL_WINDOW_OPENGL | (fullscreen ? SDL_WINDOW_FULLSCREEN : 0);
    window = SDL_CreateWindow("Korvintasel floor", 0, 0, 1024, 768, flags);
    if (!window) return false;
    EndSharedPhase("window", start);
    start = MonotonicMs();
    context = SDL_GL_CreateContext(window);
    if (!context) return false;
    EndSharedPhase("context", start);
    start = MonotonicMs();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
    EndSharedPhase("first_frame", start);
    return true;
}

// Presents empty frames and takes SDL's events for a while, as the viewer runs before F1.
static void RunForAWhile() {
    double end = MonotonicMs() + settleMs;
    while (MonotonicMs() < end) {
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SDL_GL_SwapWindow(window);
    }
}

static void CloseWindow() {
    double start = MonotonicMs();
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    context = nullptr;
    window = nullptr;
    EndSharedPhase("teardown", start);
}

static bool Fail() {
    std::fprintf(stderr, "startup-floor: %s\n", SDL_GetError());
    return false;
}

int main(int argc, char** argv) {
    ReportMainEntered();
    bool rebuild = argc == 3 && std::strcmp(argv[2], "rebuild") == 0;
    if (argc < 2 || argc > 3 || (argc == 3 && !rebuild) ||
        (std::strcmp(argv[1], "windowed") != 0 && std::strcmp(argv[1], "fullscreen") != 0)) {
        std::fprintf(stderr, "usage: startup-floor windowed|fullscreen [rebuild]\n");
        return 2;
    }
    bool fullscreen = std::strcmp(argv[1], "fullscreen") == 0;
    BeginFigure("startup");
    if (!StartVideo()) return Fail();
    RequestViewerSurface();
    if (!OpenWindow(fullscreen)) return Fail();
    EndFigure();
    if (rebuild) {
        RunForAWhile();
        BeginFigure("rebuild");
        CloseWindow();
        if (!OpenWindow(!fullscreen)) return Fail();
        EndFigure();
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
