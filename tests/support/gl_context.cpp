// Real Mesa OpenGL contexts on one hidden window, made directly with SDL.
#include "gl_context.h"

#include <SDL.h>

static SDL_Window* testWindow = nullptr;

static bool OpenTestWindow() {
    if (testWindow) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    testWindow =
        SDL_CreateWindow("gl test", 0, 0, 1024, 768, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    return testWindow != nullptr;
}

TestGlContext CreateTestGlContext() {
    if (!OpenTestWindow()) return nullptr;
    SDL_GLContext previous = SDL_GL_GetCurrentContext();
    SDL_GLContext context = SDL_GL_CreateContext(testWindow);
    // SDL makes a new context current; leave the current one as it was.
    SDL_GL_MakeCurrent(testWindow, previous);
    return context;
}

bool MakeTestGlContextCurrent(TestGlContext context) {
    if (!testWindow) return context == nullptr;
    return SDL_GL_MakeCurrent(testWindow, static_cast<SDL_GLContext>(context)) == 0;
}

void DeleteTestGlContext(TestGlContext context) {
    if (context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
}

void SwapTestGlWindow() {
    if (testWindow) SDL_GL_SwapWindow(testWindow);
}
