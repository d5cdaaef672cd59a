// The display window's state shared with the frame loop, the keyboard controls and the banner
// font.
#include "platform/window_state.h"

bool keyDown[256] = {};
bool windowActive = true;
DeviceContextHandle deviceContext = nullptr;
bool renderContextCurrent = false;
