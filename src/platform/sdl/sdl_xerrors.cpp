// SDL backend: a trap for the X errors of surface and context creation. Xlib's default handler
// ends the process on any error, and a missing or refusing OpenGL driver (no DRI driver, indirect
// rendering that the server refuses, an impossible version) answers the creation of a GLX
// context with one; the trap turns it into the failure of the step that caused it. Traps nest:
// each reports the errors met while it was the innermost, and puts back what it found. And the
// X server gone, which Xlib's handling of the lost connection answers by ending the program with
// 1. Xlib only.
#include "platform/sdl/sdl_backend.h"

#include <poll.h>

#include <X11/Xlib.h>

// What a trap found when it began: the handler in force and the errors the trap around it (if
// any) had counted by then.
struct OpenTrap {
    XErrorHandler handlerBefore;
    int errorsBefore;
};
static std::vector<OpenTrap> openTraps;
static int trappedErrors = 0;

static int CountTrappedError(Display*, XErrorEvent*) {
    ++trappedErrors;
    return 0;
}

// Xlib's error handler is one for the whole process; SDL sets its own around some of its calls
// and puts back whatever it found, which is then the trap.
void BeginXErrorTrap() {
    openTraps.push_back({XSetErrorHandler(CountTrappedError), trappedErrors});
    trappedErrors = 0;
}

// An error arrives when Xlib reads the server's answer, which may be after the call that caused
// it has returned: the window's connection is synchronised first, so that every error of the
// requests made so far reaches the trap.
bool EndXErrorTrap(SDL_Window* sdlWindow) {
    Display* display = nullptr;
    Window xWindow = 0;
    if (sdlWindow && GetX11Window(sdlWindow, display, xWindow)) XSync(display, False);
    bool clean = trappedErrors == 0;
    if (openTraps.empty()) return clean;
    OpenTrap found = openTraps.back();
    openTraps.pop_back();
    XSetErrorHandler(found.handlerBefore);
    trappedErrors = found.errorsBefore;
    return clean;
}

// A server that has gone has closed its end of every connection: the kernel marks SDL's end hung
// up (POLLHUP on the local socket, POLLRDHUP over TCP) whether or not events wait unread there.
bool XConnectionLost() {
    if (!sdlXConnection) return false;
    pollfd connection = {ConnectionNumber(sdlXConnection), POLLRDHUP, 0};
    return poll(&connection, 1, 0) == 1 &&
           (connection.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

// A round trip on the lost connection meets the loss, and Xlib's handling of it ends the program
// with its message, as it would at the program's next call on that connection.
void EndOnLostXConnection() {
    if (sdlXConnection) XSync(sdlXConnection, False);
}
