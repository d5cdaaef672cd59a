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

// Keys (win32_keys.cpp), held in the record of held keys (platform/key_record.h) by scan code
// and extended-key bit: every key message taken from the queue is made the one its key's press
// made; the window procedure tells of every key message and activation; a poll that finds no
// message while a window is active takes, one at a time, the releases of keys held that the
// keyboard's state shows up.
void RecallKeyPress(WindowMessage& message);
void FollowKeyMessage(UINT message, WPARAM wParam);
void FollowActivation(HWND window, WPARAM wParam);
bool TakeReleaseOfKeyLetGo(WindowMessage& message);
