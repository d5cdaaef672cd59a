// Test helper: presses a key a set time after a window has got the X input focus, to show whether
// keys typed at once after a window opens reach it. Waits for a viewable window of that name,
// then for the input focus to land on it (or on a window inside it), then presses the key through
// XTest and prints, in milliseconds, when the window became viewable and when it got the focus.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

using Clock = std::chrono::steady_clock;

static double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

static bool HasName(Display* display, Window window, const char* name) {
    char* found = nullptr;
    if (!XFetchName(display, window, &found) || !found) return false;
    bool same = std::strcmp(found, name) == 0;
    XFree(found);
    return same;
}

static bool IsShown(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// The viewable window of that name at any depth below window (window managers reparent), or 0.
static Window FindViewable(Display* display, Window window, const char* name) {
    if (HasName(display, window, name) && IsShown(display, window)) return window;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = FindViewable(display, children[i], name);
    if (children) XFree(children);
    return found;
}

// Whether the focus window is the target or lies inside it.
static bool FocusIsOn(Display* display, Window target) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    Window root = DefaultRootWindow(display);
    while (focus != 0 && focus != PointerRoot && focus != root) {
        if (focus == target) return true;
        Window parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, focus, &root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        focus = parent;
    }
    return false;
}

// Windows come and go while the tree is walked: errors about windows that are gone are expected.
static int IgnoreError(Display*, XErrorEvent*) { return 0; }

static void Pause(double milliseconds) {
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(milliseconds));
}

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: %s WINDOW-NAME DELAY-MS KEY [HOLD-MS]\n", argv[0]);
        return 2;
    }
    const char* name = argv[1];
    double delay = std::atof(argv[2]);
    KeySym keysym = XStringToKeysym(argv[3]);
    double hold = argc == 5 ? std::atof(argv[4]) : 300;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 1;
    }
    XSetErrorHandler(IgnoreError);
    KeyCode keycode = XKeysymToKeycode(display, keysym);
    if (keysym == NoSymbol || keycode == 0) {
        std::fprintf(stderr, "%s: no key %s\n", argv[0], argv[3]);
        return 2;
    }
    Clock::time_point start = Clock::now();
    Window target = 0;
    while (!(target = FindViewable(display, DefaultRootWindow(display), name))) {
        if (MillisecondsSince(start) > 60000) return 1;
        Pause(1);
    }
    Clock::time_point viewable = Clock::now();
    while (!FocusIsOn(display, target)) {
        if (MillisecondsSince(viewable) > 10000) {
            std::printf("no focus on %s within 10 s\n", name);
            return 3;
        }
        Pause(0.5);
    }
    double focused = MillisecondsSince(viewable);
    Pause(delay);
    XTestFakeKeyEvent(display, keycode, True, CurrentTime);
    XFlush(display);
    double pressed = MillisecondsSince(viewable);
    Pause(hold);
    XTestFakeKeyEvent(display, keycode, False, CurrentTime);
    XSync(display, False);
    std::printf("window 0x%lx viewable; focus after %.1f ms; %s pressed after %.1f ms\n", target,
                focused, argv[3], pressed);
    XCloseDisplay(display);
    return 0;
}
