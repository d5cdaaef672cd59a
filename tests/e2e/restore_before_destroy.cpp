// Opens the display window fullscreen on the real core and SDL backend and closes it again,
// checking the screen size on a connection of its own at each step: switched once open, and the
// desktop's again by the time the teardown destroys the window, since the restore comes first.
// Usage: restore-before-destroy DESKTOP-WIDTH DESKTOP-HEIGHT; exits 0 when both hold.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

#include "platform/display_window.h"

extern "C" decltype(DestroyDisplayWindow) __real_DestroyDisplayWindow;
extern "C" decltype(DestroyDisplayWindow) __wrap_DestroyDisplayWindow;

static int widthAtDestroy = 0, heightAtDestroy = 0;

static bool ReadScreenSize(int& width, int& height) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    width = DisplayWidth(display, DefaultScreen(display));
    height = DisplayHeight(display, DefaultScreen(display));
    XCloseDisplay(display);
    return true;
}

bool __wrap_DestroyDisplayWindow(WindowHandle window) {
    ReadScreenSize(widthAtDestroy, heightAtDestroy);
    return __real_DestroyDisplayWindow(window);
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    int desktopWidth = std::atoi(argv[1]), desktopHeight = std::atoi(argv[2]);
    if (!OpenDisplayWindow("Korvintasel 1.4", windowWidth, windowHeight, colorBits, true)) {
        std::fprintf(stderr, "the fullscreen window did not open\n");
        return 1;
    }
    int width = 0, height = 0;
    ReadScreenSize(width, height);
    std::printf("open: %dx%d\n", width, height);
    CloseDisplayWindow();
    std::printf("at destroy: %dx%d\n", widthAtDestroy, heightAtDestroy);
    bool switched = width == windowWidth && height == windowHeight;
    bool restored = widthAtDestroy == desktopWidth && heightAtDestroy == desktopHeight;
    return switched && restored ? 0 : 1;
}
