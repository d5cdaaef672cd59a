// Answers the start-up question at once, as a person whose finger is already on the key: waits
// for the first window mapped on the display, and from the moment it has the keyboard focus
// sends it the key every 2 ms until it goes. Says "ready" on standard output once it watches, so
// that the viewer is started only then. Usage: question-answerer KEY (an X key name: Return,
// Escape); exits 0 once the box has gone.
#include <X11/Xlib.h>

#include <cstdio>
#include <ctime>

static Window box = 0;
static KeyCode answer = 0;

static Bool BoxGone(Display*, XEvent* event, XPointer) {
    return (event->type == UnmapNotify && event->xunmap.window == box) ||
           (event->type == DestroyNotify && event->xdestroywindow.window == box);
}

static void SendAnswer(Display* display) {
    XKeyEvent key = {};
    key.display = display;
    key.window = box;
    key.root = DefaultRootWindow(display);
    key.same_screen = True;
    key.keycode = answer;
    key.type = KeyPress;
    XSendEvent(display, box, True, KeyPressMask, reinterpret_cast<XEvent*>(&key));
    key.type = KeyRelease;
    XSendEvent(display, box, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&key));
}

int main(int argc, char** argv) {
    Display* display = argc == 2 ? XOpenDisplay(nullptr) : nullptr;
    if (!display) return 2;
    answer = XKeysymToKeycode(display, XStringToKeysym(argv[1]));
    if (!answer) return 2;
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    XEvent event;
    do XNextEvent(display, &event);
    while (event.type != MapNotify);
    box = event.xmap.window;
    const timespec pause = {0, 2000000};
    // At most 10 s.
    for (int attempt = 0; attempt < 5000; ++attempt) {
        if (XCheckIfEvent(display, &event, BoxGone, nullptr)) return 0;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus == box) SendAnswer(display);
        XSync(display, False);
        nanosleep(&pause, nullptr);
    }
    return 1;
}
