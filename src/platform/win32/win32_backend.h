// The Win32 backend's own declarations: the platform's handles behind the layer's opaque
// pointers.
#pragma once

#include "platform/window_system.h"

#include <windows.h>

inline HWND ToWindow(WindowHandle window) { return reinterpret_cast<HWND>(window); }
inline HDC ToDeviceContext(DeviceContextHandle context) { return reinterpret_cast<HDC>(context); }
inline HGLRC ToRenderContext(RenderContextHandle context) {
    return reinterpret_cast<HGLRC>(context);
}
inline HINSTANCE ToInstance(InstanceHandle instance) {
    return reinterpret_cast<HINSTANCE>(instance);
}
