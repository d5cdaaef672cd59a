// The X screen's size as the server has it now, for the guardian and the backend's mode switch.
#include "platform/sdl/guardian/screen_size.h"

bool CurrentScreenSize(Display* display, int& width, int& height) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, DefaultRootWindow(display), &root, &x, &y, &w, &h, &border, &depth))
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}
