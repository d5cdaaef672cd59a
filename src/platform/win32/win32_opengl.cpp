// Win32 backend: device contexts, pixel formats, WGL contexts and presenting on GDI and WGL.
#include "platform/win32/win32_backend.h"

#include <cstring>

DeviceContextHandle GetWindowDeviceContext(WindowHandle window) {
    return reinterpret_cast<DeviceContextHandle>(GetDC(ToWindow(window)));
}

bool ReleaseWindowDeviceContext(WindowHandle window, DeviceContextHandle deviceContext) {
    return ReleaseDC(ToWindow(window), ToDeviceContext(deviceContext)) == 1;
}

// The platform's descriptor for a request: the request's fields, every other field 0.
static PIXELFORMATDESCRIPTOR ToPixelFormatDescriptor(const PixelFormatRequest& request) {
    PIXELFORMATDESCRIPTOR descriptor = {};
    descriptor.nSize = request.size;
    descriptor.nVersion = request.version;
    descriptor.dwFlags = request.flags;
    descriptor.iPixelType = request.pixelType;
    descriptor.cColorBits = request.colorBits;
    descriptor.cDepthBits = request.depthBits;
    descriptor.cStencilBits = request.stencilBits;
    descriptor.cAuxBuffers = request.auxBuffers;
    descriptor.iLayerType = request.layerType;
    return descriptor;
}

int ChooseSurfaceFormat(DeviceContextHandle deviceContext, const PixelFormatRequest& request) {
    PIXELFORMATDESCRIPTOR descriptor = ToPixelFormatDescriptor(request);
    return ChoosePixelFormat(ToDeviceContext(deviceContext), &descriptor);
}

bool SetSurfaceFormat(DeviceContextHandle deviceContext, int format,
                      const PixelFormatRequest& request) {
    PIXELFORMATDESCRIPTOR descriptor = ToPixelFormatDescriptor(request);
    return SetPixelFormat(ToDeviceContext(deviceContext), format, &descriptor) != FALSE;
}

RenderContextHandle CreateRenderContext(DeviceContextHandle deviceContext) {
    return reinterpret_cast<RenderContextHandle>(wglCreateContext(ToDeviceContext(deviceContext)));
}

// Frames are presented in step with the display's refresh where the driver offers the choice
// (WGL_EXT_swap_control), as the Linux build does, so that the scene turns at the refresh rate
// rather than as fast as the driver draws.
static void PresentAtRefresh(HDC deviceContext) {
    using ExtensionsFunction = const char*(WINAPI*)(HDC);
    using SwapIntervalFunction = BOOL(WINAPI*)(int);
    auto extensions = reinterpret_cast<ExtensionsFunction>(
        reinterpret_cast<void*>(wglGetProcAddress("wglGetExtensionsStringARB")));
    const char* names = extensions ? extensions(deviceContext) : nullptr;
    if (!names || !std::strstr(names, "WGL_EXT_swap_control")) return;
    auto swapInterval = reinterpret_cast<SwapIntervalFunction>(
        reinterpret_cast<void*>(wglGetProcAddress("wglSwapIntervalEXT")));
    if (swapInterval) swapInterval(1);
}

bool MakeRenderContextCurrent(DeviceContextHandle deviceContext, RenderContextHandle context) {
    if (!wglMakeCurrent(ToDeviceContext(deviceContext), ToRenderContext(context))) return false;
    if (context) PresentAtRefresh(ToDeviceContext(deviceContext));
    return true;
}

bool DeleteRenderContext(RenderContextHandle context) {
    return wglDeleteContext(ToRenderContext(context)) != FALSE;
}

bool PresentFrame(DeviceContextHandle deviceContext) {
    return SwapBuffers(ToDeviceContext(deviceContext)) != FALSE;
}
