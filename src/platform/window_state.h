// The display window's state that the frame loop, the keyboard controls and the banner font
// read: the held keys, the minimised state, the device context and whether OpenGL may be called.
#pragma once

#include "platform/window_system.h"

// True from a key's key-down notification to its key-up, indexed by Win32 virtual-key code.
// Written by the window procedure; the frame loop clears the F1 entry when it acts on it.
extern bool keyDown[256];
// False exactly while the window is minimised; written by the window procedure.
extern bool windowActive;
// The display window's own device context, null while there is none: frames are presented and
// the banner's glyph lists built on it.
extern DeviceContextHandle deviceContext;
// True while the display window's rendering context is current on deviceContext: OpenGL may be
// called.
extern bool renderContextCurrent;
