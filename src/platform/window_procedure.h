// The display window's message handler.
#pragma once

#include <cstdint>

#include "platform/window_system.h"

// Records held keys in keyDown and the minimised state in windowActive, follows size changes with
// the viewport while OpenGL may be called, turns the close request into the quit message and
// refuses screen-saver and monitor power-down requests; the rest goes to the platform's default.
intptr_t WindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
