// The display window and its OpenGL rendering context: opening, closing, the window procedure,
// and the window and keyboard state they share with the frame loop and the controls.
#pragma once

#include <cstdint>

#include "platform/window_system.h"

// Size and colour depth of every window the program opens; never changed.
constexpr int32_t windowWidth = 1024;
constexpr int32_t windowHeight = 768;
constexpr int32_t colorBits = 16;

// True from a key's key-down notification to its key-up, indexed by Win32 virtual-key code.
extern bool keyDown[256];
// False exactly while the window is minimised.
extern bool windowActive;
// The mode asked for, or in force once the display window is open.
extern bool fullscreenMode;

extern InstanceHandle instanceHandle;
extern WindowHandle windowHandle;
extern DeviceContextHandle deviceContext;
extern RenderContextHandle renderContext;
// True while renderContext is current on deviceContext: OpenGL may be called.
extern bool renderContextCurrent;
extern PixelFormatRequest pixelFormatRequest;
// True once a teardown has reported a failed release; the run then ends with a failure status.
extern bool teardownFailed;

// Opens the window with a current rendering context and every per-context resource; false once
// the failure has been reported to the user.
bool OpenDisplayWindow(const char* title, int32_t width, int32_t height, int32_t bits,
                       bool fullscreen);
// Restores the display and releases everything OpenDisplayWindow built, reporting each failed
// release and going on; afterwards OpenDisplayWindow can run again.
void CloseDisplayWindow();

intptr_t WindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                         intptr_t lParam);

// Sets the viewport and the perspective projection for a client size on the current context and
// leaves the identity in the selected model-view matrix.
void ResizeViewport(int32_t width, int32_t height);
