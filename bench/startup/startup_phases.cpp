// The viewer's start-up and F1 rebuild timed by phase: the real frame-loop functions, core and
// SDL backend, linked unchanged. The linker routes the program's calls of the services at the
// phase boundaries through the wrappers below (ld --wrap, by their plain C names), and the
// backend's calls of the SDL and OpenGL functions the floor calls too, so that each phase also
// says how much of it was spent inside those. The start-up question is not asked: the mode comes
// from the command line, and a message box ends the run, since it would mean a failed open. What
// the viewer does while the question waits for its answer, loading fontconfig's configuration,
// is done where the question would be, left out of the figure and shown as a detail of its own.
// Usage: startup-phases windowed|fullscreen [REBUILDS]; prints the phase log (phase_log.h) of
// the start-up and of each rebuild, which alternate the mode as F1 does.
#include <GL/glu.h>
#include <SDL.h>
#include <poll.h>
#include <spawn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app_main.h"
#include "phase_log.h"
#include "platform/display_window.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/window_state.h"

// The phases of an open in the order they run; a rebuild starts with the old window's last frame
// and its teardown. Each ends at a service boundary.
enum Phase {
    PhaseLastFrame,   // F1 taken until the teardown starts: the old window's last frame
    PhaseTeardown,    // the mode restored, the context and window destroyed
    PhaseVideo,       // until the window record exists: on the first open SDL's video start;
                      // in fullscreen the guardian and the mode switch
    PhaseWindow,      // until ChooseSurfaceFormat returns: the X window on a visual of the format
    PhasePixelFormat, // until SetSurfaceFormat returns
    PhaseContext,     // the OpenGL context created and made current
    PhaseShow,        // shown, raised and focused
    PhaseTextureSet,  // the viewport, the six images read, decoded and uploaded, the fixed state
    PhaseGlyphLists,  // the banner's glyph lists built
    PhaseFirstFrame,  // the messages taken, the first frame drawn and presented
    PhaseNone,
};

static const char* const phaseNames[] = {
    "last_frame", "teardown", "video",       "window",      "pixel_format",
    "context",    "show",     "texture_set", "glyph_lists", "first_frame",
};

static Phase nextPhase = PhaseNone;
static double guardianStartMs = 0.0;
static double imageReadStartMs = 0.0;
static bool fontConfigurationLoaded = false;

// Ends phase if it is the one running; the figure ends with its first frame.
static void Reach(Phase phase) {
    if (nextPhase != phase) return;
    EndPhase(phaseNames[phase]);
    nextPhase = static_cast<Phase>(phase + 1);
    if (nextPhase == PhaseFirstFrame + 1) {
        nextPhase = PhaseNone;
        EndFigure();
    }
}

// Runs call and counts its time as shared with the floor.
template <typename Call>
static auto TimeShared(Call call) {
    double start = MonotonicMs();
    auto result = call();
    AddSharedMs(MonotonicMs() - start);
    return result;
}

extern "C" {
decltype(GetProgramInstance) __real_GetProgramInstance, __wrap_GetProgramInstance;
decltype(CreateDisplayWindow) __real_CreateDisplayWindow, __wrap_CreateDisplayWindow;
decltype(ChooseSurfaceFormat) __real_ChooseSurfaceFormat, __wrap_ChooseSurfaceFormat;
decltype(SetSurfaceFormat) __real_SetSurfaceFormat, __wrap_SetSurfaceFormat;
decltype(MakeRenderContextCurrent) __real_MakeRenderContextCurrent, __wrap_MakeRenderContextCurrent;
decltype(RestoreDisplayMode) __real_RestoreDisplayMode, __wrap_RestoreDisplayMode;
decltype(GiveKeyboardFocus) __real_GiveKeyboardFocus, __wrap_GiveKeyboardFocus;
decltype(MapFileReadOnly) __real_MapFileReadOnly, __wrap_MapFileReadOnly;
decltype(UnmapFile) __real_UnmapFile, __wrap_UnmapFile;
decltype(BuildFontBitmapLists) __real_BuildFontBitmapLists, __wrap_BuildFontBitmapLists;
decltype(PresentFrame) __real_PresentFrame, __wrap_PresentFrame;
decltype(ShowMessageBox) __real_ShowMessageBox, __wrap_ShowMessageBox;

decltype(SDL_InitSubSystem) __real_SDL_InitSubSystem, __wrap_SDL_InitSubSystem;
decltype(SDL_VideoInit) __real_SDL_VideoInit, __wrap_SDL_VideoInit;
decltype(SDL_CreateWindow) __real_SDL_CreateWindow, __wrap_SDL_CreateWindow;
decltype(SDL_SetWindowDisplayMode) __real_SDL_SetWindowDisplayMode, __wrap_SDL_SetWindowDisplayMode;
decltype(SDL_ShowWindow) __real_SDL_ShowWindow, __wrap_SDL_ShowWindow;
decltype(SDL_SetWindowFullscreen) __real_SDL_SetWindowFullscreen, __wrap_SDL_SetWindowFullscreen;
decltype(SDL_DestroyWindow) __real_SDL_DestroyWindow, __wrap_SDL_DestroyWindow;
decltype(SDL_GL_CreateContext) __real_SDL_GL_CreateContext, __wrap_SDL_GL_CreateContext;
decltype(SDL_GL_MakeCurrent) __real_SDL_GL_MakeCurrent, __wrap_SDL_GL_MakeCurrent;
decltype(SDL_GL_DeleteContext) __real_SDL_GL_DeleteContext, __wrap_SDL_GL_DeleteContext;
decltype(SDL_GL_SwapWindow) __real_SDL_GL_SwapWindow, __wrap_SDL_GL_SwapWindow;
decltype(glClear) __real_glClear, __wrap_glClear;
decltype(gluBuild2DMipmaps) __real_gluBuild2DMipmaps, __wrap_gluBuild2DMipmaps;
decltype(posix_spawn) __real_posix_spawn, __wrap_posix_spawn;
decltype(poll) __real_poll, __wrap_poll;
}

// The services at the phase boundaries.

// The viewer loads fontconfig's configuration on a thread while its start-up question, asked once
// the video has started, waits for its answer. Here it is loaded, and waited for, at that point of
// the first open, and its time is left out of the figure, as the question's is.
static void LoadFontConfigurationAsDuringQuestion() {
    double start = MonotonicMs();
    StartFontConfigurationLoad();
    AwaitFontConfigurationLoad();
    double ms = MonotonicMs() - start;
    LeaveOutOfFigure(ms);
    AddDetailMs("font_configuration_during_question", ms);
}

InstanceHandle __wrap_GetProgramInstance() {
    Reach(PhaseTeardown);
    return __real_GetProgramInstance();
}

WindowHandle __wrap_CreateDisplayWindow(uint32_t exStyle, const char* className, const char* title,
                                        uint32_t style, int32_t x, int32_t y, int32_t width,
                                        int32_t height, InstanceHandle instance) {
    WindowHandle window =
        __real_CreateDisplayWindow(exStyle, className, title, style, x, y, width, height, instance);
    if (nextPhase == PhaseVideo && videoReady && !fontConfigurationLoaded) {
        fontConfigurationLoaded = true;
        LoadFontConfigurationAsDuringQuestion();
    }
    Reach(PhaseVideo);
    return window;
}

int __wrap_ChooseSurfaceFormat(DeviceContextHandle deviceContext,
                               const PixelFormatRequest& request) {
    int format = __real_ChooseSurfaceFormat(deviceContext, request);
    Reach(PhaseWindow);
    return format;
}

bool __wrap_SetSurfaceFormat(DeviceContextHandle deviceContext, int format,
                             const PixelFormatRequest& request) {
    bool set = __real_SetSurfaceFormat(deviceContext, format, request);
    Reach(PhasePixelFormat);
    return set;
}

// Making no context current is the teardown's first call in windowed mode.
bool __wrap_MakeRenderContextCurrent(DeviceContextHandle deviceContext,
                                     RenderContextHandle context) {
    if (!context) Reach(PhaseLastFrame);
    bool made = __real_MakeRenderContextCurrent(deviceContext, context);
    if (context) Reach(PhaseContext);
    return made;
}

// The teardown's first call in fullscreen mode.
void __wrap_RestoreDisplayMode() {
    Reach(PhaseLastFrame);
    __real_RestoreDisplayMode();
}

void __wrap_GiveKeyboardFocus(WindowHandle window) {
    __real_GiveKeyboardFocus(window);
    Reach(PhaseShow);
}

bool __wrap_MapFileReadOnly(const char* path, const uint8_t*& data, size_t& size) {
    imageReadStartMs = MonotonicMs();
    return __real_MapFileReadOnly(path, data, size);
}

// An image is decoded while its file is mapped: its read ends with the unmapping.
bool __wrap_UnmapFile(const uint8_t* data, size_t size) {
    bool unchanged = __real_UnmapFile(data, size);
    AddDetailMs("images_read_and_decoded", MonotonicMs() - imageReadStartMs);
    return unchanged;
}

bool __wrap_BuildFontBitmapLists(DeviceContextHandle deviceContext, const FontRequest& font,
                                 uint32_t firstChar, uint32_t count, uint32_t listBase) {
    Reach(PhaseTextureSet);
    bool built = __real_BuildFontBitmapLists(deviceContext, font, firstChar, count, listBase);
    Reach(PhaseGlyphLists);
    return built;
}

bool __wrap_PresentFrame(DeviceContextHandle deviceContext) {
    bool presented = __real_PresentFrame(deviceContext);
    Reach(PhaseFirstFrame);
    return presented;
}

int __wrap_ShowMessageBox(WindowHandle, const char* text, const char* caption, uint32_t) {
    std::fprintf(stderr, "startup-phases: the viewer showed a box: %s: %s\n", caption, text);
    std::exit(1);
}

// The SDL and OpenGL calls the floor makes too.

int __wrap_SDL_InitSubSystem(Uint32 flags) {
    return TimeShared([&] { return __real_SDL_InitSubSystem(flags); });
}

int __wrap_SDL_VideoInit(const char* driver) {
    return TimeShared([&] { return __real_SDL_VideoInit(driver); });
}

SDL_Window* __wrap_SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
    return TimeShared([&] { return __real_SDL_CreateWindow(title, x, y, w, h, flags); });
}

int __wrap_SDL_SetWindowDisplayMode(SDL_Window* window, const SDL_DisplayMode* mode) {
    return TimeShared([&] { return __real_SDL_SetWindowDisplayMode(window, mode); });
}

void __wrap_SDL_ShowWindow(SDL_Window* window) {
    TimeShared([&] {
        __real_SDL_ShowWindow(window);
        return 0;
    });
}

int __wrap_SDL_SetWindowFullscreen(SDL_Window* window, Uint32 flags) {
    return TimeShared([&] { return __real_SDL_SetWindowFullscreen(window, flags); });
}

void __wrap_SDL_DestroyWindow(SDL_Window* window) {
    TimeShared([&] {
        __real_SDL_DestroyWindow(window);
        return 0;
    });
}

SDL_GLContext __wrap_SDL_GL_CreateContext(SDL_Window* window) {
    return TimeShared([&] { return __real_SDL_GL_CreateContext(window); });
}

int __wrap_SDL_GL_MakeCurrent(SDL_Window* window, SDL_GLContext context) {
    return TimeShared([&] { return __real_SDL_GL_MakeCurrent(window, context); });
}

void __wrap_SDL_GL_DeleteContext(SDL_GLContext context) {
    TimeShared([&] {
        __real_SDL_GL_DeleteContext(context);
        return 0;
    });
}

void __wrap_SDL_GL_SwapWindow(SDL_Window* window) {
    TimeShared([&] {
        __real_SDL_GL_SwapWindow(window);
        return 0;
    });
}

void GLAPIENTRY __wrap_glClear(GLbitfield mask) {
    TimeShared([&] {
        __real_glClear(mask);
        return 0;
    });
}

// Details: the mipmap levels made on the CPU, and how long the viewer waits for the guardian,
// started when the mode was chosen, to hold the layout before the switch (the backend's only
// poll after a spawn).

GLint GLAPIENTRY __wrap_gluBuild2DMipmaps(GLenum target, GLint internalFormat, GLsizei width,
                                          GLsizei height, GLenum format, GLenum type,
                                          const void* data) {
    double start = MonotonicMs();
    GLint result =
        __real_gluBuild2DMipmaps(target, internalFormat, width, height, format, type, data);
    AddDetailMs("mipmaps", MonotonicMs() - start);
    return result;
}

int __wrap_posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                       const posix_spawnattr_t* attributes, char* const arguments[],
                       char* const environment[]) {
    guardianStartMs = MonotonicMs();
    return __real_posix_spawn(pid, path, actions, attributes, arguments, environment);
}

int __wrap_poll(pollfd* descriptors, nfds_t count, int timeoutMs) {
    double start = MonotonicMs();
    int ready = __real_poll(descriptors, count, timeoutMs);
    if (guardianStartMs > 0.0) AddDetailMs("guardian_wait", MonotonicMs() - start);
    guardianStartMs = 0.0;
    return ready;
}

// Runs the frame loop until the figure has ended with its first frame; false when the loop ends
// or fails first.
static bool RunUntilFirstFrame() {
    bool done = false;
    int exitCode = 0;
    double deadline = MonotonicMs() + 20000.0;
    while (nextPhase != PhaseNone) {
        if (!RunLoopPass(done, exitCode) || done || MonotonicMs() > deadline) return false;
    }
    return true;
}

// Runs the frame loop for a while, as the viewer runs before F1 is pressed.
static bool RunForAWhile() {
    bool done = false;
    int exitCode = 0;
    double end = MonotonicMs() + settleMs;
    while (MonotonicMs() < end)
        if (!RunLoopPass(done, exitCode) || done) return false;
    return true;
}

static bool TimeStartup() {
    BeginFigure("startup");
    nextPhase = PhaseVideo;
    return OpenProgramWindow() && RunUntilFirstFrame();
}

// F1 as the window procedure records it: the next pass without a message draws one more frame
// and then rebuilds the window in the other mode.
static bool TimeRebuild() {
    if (!RunForAWhile()) return false;
    BeginFigure("rebuild");
    nextPhase = PhaseLastFrame;
    keyDown[KeyF1] = true;
    return RunUntilFirstFrame();
}

int main(int argc, char** argv) {
    ReportMainEntered();
    if (argc < 2 || argc > 3 ||
        (std::strcmp(argv[1], "windowed") != 0 && std::strcmp(argv[1], "fullscreen") != 0)) {
        std::fprintf(stderr, "usage: startup-phases windowed|fullscreen [REBUILDS]\n");
        return 2;
    }
    fullscreenMode = std::strcmp(argv[1], "fullscreen") == 0;
    long rebuilds = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
    if (!TimeStartup()) return 1;
    for (long rebuild = 0; rebuild < rebuilds; ++rebuild)
        if (!TimeRebuild()) return 1;
    CloseDisplayWindow();
    return 0;
}
