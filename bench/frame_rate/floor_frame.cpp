// The frame-rate floor: the same kind of window and context as the viewer's, where every frame
// only clears and swaps, so that the viewer's rate can be set against the cost of an empty frame.
// Usage: floor-frame WARMUP_FRAMES MEASURED_FRAMES; prints "fps: N" on standard output.
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "viewer_surface.h"

static double MonotonicSeconds() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Takes every pending event, as the viewer's loop does between frames; false on a quit request.
static bool DrainEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event))
        if (event.type == SDL_QUIT) return false;
    return true;
}

static void DrawEmptyFrame(SDL_Window* window) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: floor-frame WARMUP_FRAMES MEASURED_FRAMES\n");
        return 2;
    }
    long warmupFrames = std::strtol(argv[1], nullptr, 10);
    long measuredFrames = std::strtol(argv[2], nullptr, 10);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "floor-frame: %s\n", SDL_GetError());
        return 1;
    }
    RequestViewerSurface();
    SDL_Window* window = SDL_CreateWindow("Korvintasel floor", 0, 0, 1024, 768,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        std::fprintf(stderr, "floor-frame: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    glViewport(0, 0, 1024, 768);
    glClearColor(0.2f, 0.2f, 0.5f, 0.0f);

    double start = 0.0;
    for (long frame = 0; frame < warmupFrames + measuredFrames; ++frame) {
        if (frame == warmupFrames) start = MonotonicSeconds();
        if (!DrainEvents()) break;
        DrawEmptyFrame(window);
    }
    glFinish();
    std::printf("fps: %.1f\n", static_cast<double>(measuredFrames) / (MonotonicSeconds() - start));

    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
