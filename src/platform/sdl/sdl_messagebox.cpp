// SDL backend: message boxes (ShowMessageBox) on SDL2's own boxes, with Xlib to give a box the
// keyboard focus where nothing else would, and prctl so that a box does not outlive the program.
#include "platform/sdl/sdl_backend.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <cstring>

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

// A box shown while no window of ours has the keyboard focus is given it, as Win32 activates a
// new box: on a server without a window manager the focus is nowhere once the display window is
// gone, and nothing else would give the box the keys. SDL shows an X11 box from a child process
// that it forks and then waits for; right after the fork, still on the program's main thread, the
// backend opens a connection of its own, looks on it for the box's window to show, and focuses it
// if the focus is still nowhere (under a window manager the manager has focused it by then). The
// connection is made only then, while the program waits anyway, and the box's process never
// holds it. The caption is set while such a box is shown.
static Display* watchDisplay = nullptr;
static const char* watchedCaption = nullptr;
static XErrorHandler programErrorHandler = nullptr;
// How often and how long to look for the box's window.
constexpr useconds_t boxLookIntervalUs = 5000;
constexpr int boxLooks = 400;

// The box's window can go at any moment of the watch: errors on the watch's connection are
// expected, every other error goes to the handler that was there before.
static int IgnoreWatchErrors(Display* display, XErrorEvent* error) {
    if (display == watchDisplay) return 0;
    return programErrorHandler ? programErrorHandler(display, error) : 0;
}

static bool IsShownBox(Display* display, Window window, const char* caption) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    if (attributes.map_state != IsViewable || attributes.override_redirect) return false;
    // SDL names its box in UTF-8, which XFetchName does not return.
    XTextProperty name = {};
    if (!XGetWMName(display, window, &name) || !name.value) return false;
    bool same = name.nitems == std::strlen(caption) &&
                std::memcmp(name.value, caption, name.nitems) == 0;
    XFree(name.value);
    return same;
}

// The shown top-level window with the caption, or 0; a box's window is a child of the root
// window where no window manager has framed it.
static Window FindShownBox(Display* display, const char* caption) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = count; i-- > 0 && !found;)
        if (IsShownBox(display, children[i], caption)) found = children[i];
    if (children) XFree(children);
    return found;
}

static bool FocusIsNowhere(Display* display) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus == None || focus == PointerRoot || focus == DefaultRootWindow(display);
}

static void FocusBoxOnceShown(Display* display) {
    for (int look = 0; look < boxLooks; ++look) {
        if (Window box = FindShownBox(display, watchedCaption)) {
            if (FocusIsNowhere(display))
                XSetInputFocus(display, box, RevertToPointerRoot, CurrentTime);
            XSync(display, False);
            return;
        }
        usleep(boxLookIntervalUs);
    }
}

// Runs in the program right after SDL has forked the box's child, before SDL waits for it.
static void FocusForkedBox() {
    if (!watchedCaption) return;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    watchDisplay = display;
    programErrorHandler = XSetErrorHandler(IgnoreWatchErrors);
    FocusBoxOnceShown(display);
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
    watchedCaption = GetFocusedWindow() ? nullptr : box.title;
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
