// SDL backend: device contexts, surface formats, OpenGL contexts and presenting
// (GetWindowDeviceContext, ReleaseWindowDeviceContext, ChooseSurfaceFormat, SetSurfaceFormat,
// CreateRenderContext, MakeRenderContextCurrent, DeleteRenderContext, PresentFrame) on SDL2's
// OpenGL support, with the X errors of creating and activating trapped (sdl_xerrors.cpp).
#include "platform/sdl/sdl_backend.h"

static std::vector<WsRenderContext*> liveContexts;

// The one surface format this backend offers: the request's colour depth and depth buffer on a
// double-buffered RGBA surface.
constexpr int onlySurfaceFormat = 1;

static bool LiveContext(RenderContextHandle context) {
    return std::find(liveContexts.begin(), liveContexts.end(), context) != liveContexts.end();
}

DeviceContextHandle GetWindowDeviceContext(WindowHandle window) {
    WsWindow* live = LiveWindow(window);
    return live ? &live->deviceContext : nullptr;
}

bool ReleaseWindowDeviceContext(WindowHandle window, DeviceContextHandle deviceContext) {
    WsWindow* live = LiveWindow(window);
    return live && &live->deviceContext == deviceContext;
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

// Choosing the format creates the native window on an X visual that has it; 0 when SDL finds no
// such visual, or when the server answers with an X error: SDL loads the OpenGL library with the
// first such window and tries a context on it, which a driver that cannot serve the display
// refuses that way.
int ChooseSurfaceFormat(DeviceContextHandle deviceContext, const PixelFormatRequest& request) {
    WsWindow* window = WindowOfDeviceContext(deviceContext);
    if (!window) return 0;
    if (window->sdlWindow) return onlySurfaceFormat;
    SetSurfaceAttributes(request);
    BeginXErrorTrap();
    bool created = CreateNativeWindow(window);
    bool clean = EndXErrorTrap(window->sdlWindow);
    return created && clean ? onlySurfaceFormat : 0;
}

// As on Win32, a window's format is set once; setting the same format again succeeds.
bool SetSurfaceFormat(DeviceContextHandle deviceContext, int format, const PixelFormatRequest&) {
    WsWindow* window = WindowOfDeviceContext(deviceContext);
    if (!window || !window->sdlWindow || format != onlySurfaceFormat) return false;
    if (window->surfaceFormat != 0 && window->surfaceFormat != format) return false;
    window->surfaceFormat = format;
    return true;
}

// SDL makes a new context current; like the platform's, it is made current only on request. A
// context the server refused with an X error is deleted again.
RenderContextHandle CreateRenderContext(DeviceContextHandle deviceContext) {
    WsWindow* window = WindowOfDeviceContext(deviceContext);
    if (!window || !window->sdlWindow || window->surfaceFormat == 0) return nullptr;
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
    BeginXErrorTrap();
    SDL_GLContext context = SDL_GL_CreateContext(window->sdlWindow);
    bool clean = EndXErrorTrap(window->sdlWindow);
    if (context && !clean) {
        SDL_GL_MakeCurrent(previousWindow, previousContext);
        SDL_GL_DeleteContext(context);
        context = nullptr;
    }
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
    BeginXErrorTrap();
    bool made = SDL_GL_MakeCurrent(window->sdlWindow, context->context) == 0;
    if (!EndXErrorTrap(window->sdlWindow) || !made) return false;
    SDL_GL_SetSwapInterval(1);
    return true;
}

bool DeleteRenderContext(RenderContextHandle context) {
    if (!LiveContext(context)) return false;
    SDL_GL_DeleteContext(context->context);
    EraseFirst(liveContexts, context);
    delete context;
    return true;
}

bool PresentFrame(DeviceContextHandle deviceContext) {
    WsWindow* window = WindowOfDeviceContext(deviceContext);
    if (!window || !window->sdlWindow) return false;
    SDL_GL_SwapWindow(window->sdlWindow);
    return true;
}
