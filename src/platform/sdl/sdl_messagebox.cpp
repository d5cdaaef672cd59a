// SDL backend: message boxes (ShowMessageBox) on SDL2's own boxes, with Xlib to give a box the
// keyboard focus where nothing else would and the viewer's class, and prctl so that a box does not
// outlive the program.
#include "platform/sdl/sdl_backend.h"

#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

static uint32_t MessageBoxIconFlag(uint32_t flags) {
    switch (flags & 0xF0) {
    case BoxIconExclamation:
        return SDL_MESSAGEBOX_WARNING;
    case BoxIconStop:
        return SDL_MESSAGEBOX_ERROR;
    default:
        return SDL_MESSAGEBOX_INFORMATION;
    }
}

// Every box is given the keyboard focus once it shows, as Win32 activates a new box, whatever had
// the focus before (a window of ours, another program's, or none): on a server without a window
// manager nothing else would, and a key typed then would reach the window behind the box. Every
// box also carries the display window's X class, so that a desktop groups it with the viewer.
//
// SDL shows an X11 box from a child process that it forks and then waits for; right after the
// fork, still on the program's main thread, the backend opens a connection of its own and watches
// the root window for the box's window to be made. It sets the box's class as soon as the window
// carries the box's caption, which SDL gives it a few requests before it maps it (the box's
// process can win that race on a busy machine; the class then comes just after the map), and has
// it focused once it is viewable. The connection is made only then, while the program waits
// anyway, and the box's process never holds it. The caption is set while a box is shown.
static Display* watchDisplay = nullptr;
static const char* watchedCaption = nullptr;
static XErrorHandler programErrorHandler = nullptr;
// The class a box carries: the display window's class name, which its X class hint carries too.
static const char* const boxClass = "OpenGL";
// How long to watch for the box, and how often to look while no event comes.
constexpr int boxWatchMs = 5000;
constexpr int boxLookIntervalMs = 10;

// The box's window can go at any moment of the watch: errors on the watch's connection are
// expected, every other error goes to the handler that was there before.
static int IgnoreWatchErrors(Display* display, XErrorEvent* error) {
    if (display == watchDisplay) return 0;
    return programErrorHandler ? programErrorHandler(display, error) : 0;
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

// A window the box may be: a top-level window made by any client, watched from now on for its
// name.
static bool Candidate(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.override_redirect)
        return false;
    XSelectInput(display, window, PropertyChangeMask);
    return true;
}

// A box made before the watch began is found among the top-level windows and those a window
// manager has framed.
static Window FindBox(Display* display, Window parent, int depth) {
    Window root = 0, grandparent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &grandparent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = count; i-- > 0 && !found;) {
        if (Candidate(display, children[i]) && HasCaption(display, children[i], watchedCaption))
            found = children[i];
        else if (depth > 0) found = FindBox(display, children[i], depth - 1);
    }
    if (children) XFree(children);
    return found;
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

// The box's window, once a window made or renamed carries the box's caption.
static void FollowEvent(Display* display, const XEvent& event, Window& box) {
    if (event.type == CreateNotify && Candidate(display, event.xcreatewindow.window) &&
        HasCaption(display, event.xcreatewindow.window, watchedCaption))
        box = event.xcreatewindow.window;
    else if (event.type == PropertyNotify &&
             HasCaption(display, event.xproperty.window, watchedCaption))
        box = event.xproperty.window;
}

static void WaitForEvent(Display* display) {
    if (XPending(display) > 0) return;
    pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, boxLookIntervalMs);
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

// Finds the box and sets its class, waits for it to show and gives it the focus: directly on a
// bare server, through the manager under one.
static void WatchForBox(Display* display) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(boxWatchMs);
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    Window box = FindBox(display, root, 1);
    while (!box && Clock::now() < deadline) {
        WaitForEvent(display);
        while (!box && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            FollowEvent(display, event, box);
        }
    }
    if (!box) return;
    SetBoxClass(display, box);
    while (!IsShown(display, box)) {
        if (Clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(boxLookIntervalMs));
    }
    if (ManagerRuns(display)) AskManagerToActivate(display, box);
    else XSetInputFocus(display, box, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

// Runs in the program right after SDL has forked the box's child, before SDL waits for it.
static void FocusForkedBox() {
    if (!watchedCaption) return;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    watchDisplay = display;
    programErrorHandler = XSetErrorHandler(IgnoreWatchErrors);
    WatchForBox(display);
    XCloseDisplay(display);
    XSetErrorHandler(programErrorHandler);
    watchDisplay = nullptr;
}

// The child SDL forks for a box is asked to die with the program, so that a killed viewer leaves
// no box on the screen; one that finds the program gone already ends at once.
static pid_t boxParent = 0;

static void NoteForkingProcess() { boxParent = getpid(); }

// Right after the fork the program only waits for the answer, so fontconfig's configuration is
// loaded meanwhile (the first box comes before any window), and the box is looked for.
static void StartWaitingForAnswer() {
    StartFontConfigurationLoad();
    FocusForkedBox();
}

static void DieWithParent() {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != boxParent) _exit(0);
}

static void PrepareBoxChildren() {
    static bool registered = false;
    if (registered) return;
    registered = pthread_atfork(NoteForkingProcess, StartWaitingForAnswer, DieWithParent) == 0;
}

static int ShowFocusedBox(const SDL_MessageBoxData& box, int& pressed) {
    AwaitFontConfigurationLoad();
    PrepareBoxChildren();
    watchedCaption = box.title;
    int result = SDL_ShowMessageBox(&box, &pressed);
    watchedCaption = nullptr;
    return result;
}

// As on Win32, the owner is active again once its modal box has gone.
static void ReactivateOwner(WindowHandle owner) {
    WsWindow* ownerWindow = LiveWindow(owner);
    if (!ownerWindow || !ownerWindow->sdlWindow) return;
    SDL_RaiseWindow(ownerWindow->sdlWindow);
    GiveKeyboardFocus(ownerWindow);
}

// Return chooses Yes (or OK) and Escape No (or OK). A box closed without a button gives no
// answer, like one that cannot be shown. A box is shown only on the X display: without one SDL
// would try other ways that report a box never shown as answered, so its caption and text go to
// standard error instead, as for a box SDL cannot show.
int ShowMessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t flags) {
    const SDL_MessageBoxButtonData okButtons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
         AnswerOk, "OK"}};
    const SDL_MessageBoxButtonData yesNoButtons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, AnswerYes, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, AnswerNo, "No"}};
    bool yesNo = (flags & 0x0F) == BoxYesNo;
    WsWindow* ownerWindow = LiveWindow(owner);
    SDL_MessageBoxData box = {};
    box.flags = MessageBoxIconFlag(flags) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = ownerWindow ? ownerWindow->sdlWindow : nullptr;
    box.title = caption ? caption : "";
    box.message = text ? text : "";
    box.numbuttons = yesNo ? 2 : 1;
    box.buttons = yesNo ? yesNoButtons : okButtons;
    int pressed = -1;
    if (!InitVideo() || ShowFocusedBox(box, pressed) != 0) {
        std::fprintf(stderr, "%s: %s\n", box.title, box.message);
        return AnswerNone;
    }
    ReactivateOwner(owner);
    return pressed < 0 ? AnswerNone : pressed;
}
