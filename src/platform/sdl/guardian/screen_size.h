// The X screen's size as the server has it now, for the guardian and the backend's mode switch.
#pragma once

#include <X11/Xlib.h>

// The root window's size now. Xlib's DisplayWidth and DisplayHeight keep the size from when the
// connection was opened, which a mode switch since then has changed. False when the server does
// not answer.
bool CurrentScreenSize(Display* display, int& width, int& height);
