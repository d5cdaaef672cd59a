// Win32 backend: device contexts, pixel formats, WGL contexts and presenting on GDI and WGL.
#include "platform/win32/win32_backend.h"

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
    return reinterpret_cast<RenderContextHandle>(
        wglCreateContext(ToDeviceContext(deviceContext)));
}

bool MakeRenderContextCurrent(DeviceContextHandle deviceContext, RenderContextHandle context) {
    return wglMakeCurrent(ToDeviceContext(deviceContext), ToRenderContext(context)) != FALSE;
}

bool DeleteRenderContext(RenderContextHandle context) {
    return wglDeleteContext(ToRenderContext(context)) != FALSE;
}

bool PresentFrame(DeviceContextHandle deviceContext) {
    return SwapBuffers(ToDeviceContext(deviceContext)) != FALSE;
}
