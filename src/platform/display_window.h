// The display window and its OpenGL rendering context: opening and closing them, the handles
// they hold and the mode they are in.
#pragma once

#include <cstdint>

#include "platform/window_system.h"

// Size and colour depth of every window the program opens; never changed.
constexpr int32_t windowWidth = 1024;
constexpr int32_t windowHeight = 768;
constexpr int32_t colorBits = 16;

// The mode asked for, or in force once the display window is open.
extern bool fullscreenMode;

// The program instance, the window and its rendering context, each null while it does not exist
// (the device context, which the frame loop and the font use too, is in window_state.h).
extern InstanceHandle instanceHandle;
extern WindowHandle windowHandle;
extern RenderContextHandle renderContext;
// The surface format asked for: completed by the first open, kept for every later one.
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
