// SDL backend: the watch for a message box's window, which gives the box the keyboard focus and
// the viewer's class; it knows the box by the process the X server says made the window.
#include "platform/sdl/sdl_backend.h"

#include <poll.h>
#include <sys/wait.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

// The watch touches only the box's window. Other programs' windows may carry the same caption (an
// "Error" of another program, or another viewer's question), so a caption alone does not make a
// box: the X-Resource extension names the process of the client that made a window (the server
// reads it from the client's local connection), and only a window made by the box's own process
// is taken. That process is new for every box, so each of its windows was made for this box.
// Where the server cannot tell (a connection over TCP, no X-Resource 1.2), no window is taken.
// The program waits for the box's answer only once the watch has returned, so the watch ends as
// soon as the box's process has ended, whether or not it found the box: a box answered, or one
// never found, holds up nothing.
static Display* watchDisplay = nullptr;
static XErrorHandler programErrorHandler = nullptr;
// The class a box carries: the display window's class name, which its X class hint carries too.
static const char* const boxClass = "OpenGL";
// How long to watch for the box, and how often to look while no event comes.
constexpr int boxWatchMs = 5000;
constexpr int boxLookIntervalMs = 10;

// What the watch is looking for, and what it has found.
struct BoxWatch {
    Display* display;
    const char* caption;
    pid_t boxProcess;
    Window box;
};

// The box's window can go at any moment of the watch: errors on the watch's connection are
// expected, every other error goes to the handler that was there before.
static int IgnoreWatchErrors(Display* display, XErrorEvent* error) {
    if (display == watchDisplay) return 0;
    return programErrorHandler ? programErrorHandler(display, error) : 0;
}

// Whether the server tells which process made a window: X-Resource 1.2 or later.
static bool ServerNamesProcesses(Display* display) {
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XResQueryExtension(display, &eventBase, &errorBase) &&
           XResQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
}

// The process of the client that made the window, -1 when the server does not know it.
static pid_t MakerProcess(Display* display, Window window) {
    XResClientIdSpec query = {window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display, 1, &query, &count, &values) != Success) return -1;
    pid_t process = -1;
    for (long i = 0; i < count && process < 0; ++i) process = XResGetClientPid(&values[i]);
    XResClientIdsDestroy(count, values);
    return process;
}

static bool HasCaption(Display* display, Window window, const char* caption) {
    // SDL names its box in UTF-8, which XFetchName does not return.
    XTextProperty name = {};
    if (!XGetWMName(display, window, &name) || !name.value) return false;
    bool same =
        name.nitems == std::strlen(caption) && std::memcmp(name.value, caption, name.nitems) == 0;
    XFree(name.value);
    return same;
}

// A window the box may be: a top-level window of the box's process, watched from now on for its
// name. Other clients' windows are not even watched.
static bool Candidate(const BoxWatch& watch, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(watch.display, window, &attributes) || attributes.override_redirect ||
        MakerProcess(watch.display, window) != watch.boxProcess)
        return false;
    XSelectInput(watch.display, window, PropertyChangeMask);
    return true;
}

static bool IsBox(const BoxWatch& watch, Window window) {
    return Candidate(watch, window) && HasCaption(watch.display, window, watch.caption);
}

// A box made before the watch began is found among the top-level windows and those a window
// manager has framed, the topmost first.
static Window FindBox(const BoxWatch& watch, Window parent, int depth) {
    Window root = 0, grandparent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(watch.display, parent, &root, &grandparent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = count; i-- > 0 && !found;) {
        if (IsBox(watch, children[i])) found = children[i];
        else if (depth > 0) found = FindBox(watch, children[i], depth - 1);
    }
    if (children) XFree(children);
    return found;
}

// The box's window, once a window of the box's process is made or renamed with the caption.
static void FollowEvent(BoxWatch& watch, const XEvent& event) {
    if (event.type == CreateNotify && IsBox(watch, event.xcreatewindow.window))
        watch.box = event.xcreatewindow.window;
    else if (event.type == PropertyNotify &&
             HasCaption(watch.display, event.xproperty.window, watch.caption))
        watch.box = event.xproperty.window;
}

// Whether the box's process has ended: it is not reaped here, which is SDL's to do once the watch
// has returned (a process that is no child of ours, or reaped already, counts as ended).
static bool BoxProcessEnded(pid_t process) {
    siginfo_t state = {};
    return waitid(P_PID, process, &state, WEXITED | WNOHANG | WNOWAIT) != 0 || state.si_pid != 0;
}

// Whether the watch goes on: the box's process is there, and the deadline has not passed.
static bool KeepWatching(const BoxWatch& watch, std::chrono::steady_clock::time_point deadline) {
    return std::chrono::steady_clock::now() < deadline && !BoxProcessEnded(watch.boxProcess);
}

static void WaitForEvent(Display* display) {
    if (XPending(display) > 0) return;
    pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, boxLookIntervalMs);
}

static void SetBoxClass(Display* display, Window box) {
    std::string name = boxClass;
    XClassHint hint = {name.data(), name.data()};
    XSetClassHint(display, box, &hint);
    XFlush(display);
}

static bool IsShown(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

static bool ManagerRuns(Display* display) {
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* value = nullptr;
    int read = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                  XA_WINDOW, &type, &format, &items, &after, &value);
    if (value) XFree(value);
    return read == Success && items == 1;
}

// Asks the window manager to activate the box, as a pager asks for a window the user chose:
// a manager that keeps new windows of another program from taking the focus (xfwm4) keeps even
// a box over the focused window of its own program unfocused otherwise.
static void AskManagerToActivate(Display* display, Window box) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = box;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // the request comes from a pager, on the user's behalf
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// Finds the box and sets its class, waits for it to show, keeps it on the primary output (once
// shown, as SDL places it just before) and gives it the focus: directly on a bare server, through
// the manager under one. The class is set as soon as the window carries the caption, which SDL
// gives it a few requests before it maps it (the box's process can win that race on a busy
// machine, or a manager frame the box before the watch begins: the box is then found in the tree,
// and the class comes just after the map). Each box has a watch of its own, so the box shown last
// takes the focus last. The box is 0 when none came in time, or its process ended first.
static void FollowBox(BoxWatch& watch) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boxWatchMs);
    Display* display = watch.display;
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    watch.box = FindBox(watch, root, 1);
    while (!watch.box && KeepWatching(watch, deadline)) {
        WaitForEvent(display);
        while (!watch.box && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            FollowEvent(watch, event);
        }
    }
    if (!watch.box) return;
    SetBoxClass(display, watch.box);
    while (!IsShown(display, watch.box)) {
        if (!KeepWatching(watch, deadline)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(boxLookIntervalMs));
    }
    CentreOnPrimaryOutput(display, watch.box);
    if (ManagerRuns(display)) AskManagerToActivate(display, watch.box);
    else XSetInputFocus(display, watch.box, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

unsigned long WatchForBox(const char* displayName, const char* caption, pid_t boxProcess) {
    Display* display = XOpenDisplay(displayName);
    if (!display) return 0;
    watchDisplay = display;
    programErrorHandler = XSetErrorHandler(IgnoreWatchErrors);
    BoxWatch watch = {display, caption, boxProcess, 0};
    if (ServerNamesProcesses(display)) FollowBox(watch);
    XCloseDisplay(display);
    XSetErrorHandler(programErrorHandler);
    watchDisplay = nullptr;
    return watch.box;
}
