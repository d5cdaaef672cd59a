// SDL backend: the X outputs through XRandR: the output that stands for the platform's primary
// display (X's primary output, or the output at the screen's origin where none is set), windows
// and boxes placed on it, and its switch to a fullscreen mode where it lies away from the origin.
// SDL switches an output at the origin with its fullscreen windows; one away from it is switched
// here, since SDL would set the screen to the mode's size and so cut the output off the screen.
#include "platform/sdl/sdl_backend.h"

#include "platform/sdl/guardian/crtc_setting.h"
#include "platform/sdl/guardian/screen_size.h"

#include <algorithm>
#include <cstdio>

// The primary output and its CRTC's setting.
struct PrimaryOutput {
    RROutput output = None;
    SavedCrtc setting = {};
};

// The switch of an output away from the origin: the setting it had and the mode it takes, and the
// screen's size before it, made on the connection of the window it is for (Xwayland, for one,
// switches a mode for the client that asks).
struct OutputSwitch {
    SavedCrtc before = {};
    RRMode mode = None;
    int screenWidth = 0, screenHeight = 0;
    Display* display = nullptr;
    bool pending = false;
    bool done = false;
};
static OutputSwitch outputSwitch;
// Where the fullscreen window of the pending switch goes: the corner of the output it switches.
static SDL_Point pendingCorner = {0, 0};

static bool HasRandr13(Display* display) {
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XRRQueryExtension(display, &eventBase, &errorBase) &&
           XRRQueryVersion(display, &major, &minor) && (major > 1 || minor >= 3);
}

// X's primary output where one is set and lit, else the lit output at the screen's origin.
static bool ReadPrimaryOutput(Display* display, XRRScreenResources* resources,
                              PrimaryOutput& primary) {
    RROutput marked = XRRGetOutputPrimary(display, DefaultRootWindow(display));
    XRROutputInfo* output = marked ? XRRGetOutputInfo(display, resources, marked) : nullptr;
    bool found = output && output->crtc &&
                 ReadCrtcSetting(display, resources, output->crtc, primary.setting);
    if (output) XRRFreeOutputInfo(output);
    if (found) primary.output = marked;
    for (int i = 0; i < resources->ncrtc && !found; ++i) {
        found = ReadCrtcSetting(display, resources, resources->crtcs[i], primary.setting) &&
                primary.setting.x == 0 && primary.setting.y == 0;
        if (found)
            primary.output = primary.setting.outputCount > 0 ? primary.setting.outputs[0] : None;
    }
    return found;
}

// The first of the output's modes, in the server's order of preference, of exactly that size.
static RRMode OutputModeOfSize(Display* display, XRRScreenResources* resources, RROutput output,
                               int width, int height) {
    XRROutputInfo* info = XRRGetOutputInfo(display, resources, output);
    RRMode found = None;
    for (int i = 0; info && i < info->nmode && found == None; ++i)
        for (int j = 0; j < resources->nmode; ++j)
            if (resources->modes[j].id == info->modes[i] &&
                static_cast<int>(resources->modes[j].width) == width &&
                static_cast<int>(resources->modes[j].height) == height)
                found = info->modes[i];
    if (info) XRRFreeOutputInfo(info);
    return found;
}

// Reads the primary output, and the mode of that size it offers when a size is given, on a
// short connection of the program's own (SDL shows its own to windows only). False without
// XRandR 1.3 or such an output; an X error (an output going meanwhile) only makes it false.
static bool ReadPrimary(PrimaryOutput& primary, int width = 0, int height = 0,
                        RRMode* mode = nullptr) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    BeginXErrorTrap();
    XRRScreenResources* resources =
        HasRandr13(display) ? XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display))
                            : nullptr;
    bool found = resources && ReadPrimaryOutput(display, resources, primary);
    if (found && mode) *mode = OutputModeOfSize(display, resources, primary.output, width, height);
    if (resources) XRRFreeScreenResources(resources);
    XSync(display, False);
    found = EndXErrorTrap(nullptr) && found;
    XCloseDisplay(display);
    return found;
}

// The top-left corner of the primary output, where the platform's screen coordinates start; the
// screen's origin where there is none.
static SDL_Point PrimaryCorner() {
    PrimaryOutput primary;
    if (!ReadPrimary(primary)) return {0, 0};
    return {primary.setting.x, primary.setting.y};
}

// SDL centres a box on its first display, which is the primary output only where one is set: a
// box whose centre lies off the primary output (or, with none set, the output at the origin) is
// moved to that output's middle. Made on the box watch's connection, whose errors the watch
// ignores (the box may go at any moment).
void CentreOnPrimaryOutput(Display* display, Window box) {
    Window root = DefaultRootWindow(display);
    XRRScreenResources* resources =
        HasRandr13(display) ? XRRGetScreenResourcesCurrent(display, root) : nullptr;
    PrimaryOutput primary;
    bool found = resources && ReadPrimaryOutput(display, resources, primary);
    if (resources) XRRFreeScreenResources(resources);
    Window parent = 0, child = 0;
    int x = 0, y = 0, left = 0, top = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!found || !XGetGeometry(display, box, &parent, &x, &y, &width, &height, &border, &depth) ||
        !XTranslateCoordinates(display, box, root, 0, 0, &left, &top, &child))
        return;
    const SavedCrtc& on = primary.setting;
    int centreX = left + static_cast<int>(width) / 2, centreY = top + static_cast<int>(height) / 2;
    if (centreX >= on.x && centreX < on.x + static_cast<int>(on.width) && centreY >= on.y &&
        centreY < on.y + static_cast<int>(on.height))
        return;
    XMoveWindow(display, box, on.x + (static_cast<int>(on.width) - static_cast<int>(width)) / 2,
                on.y + (static_cast<int>(on.height) - static_cast<int>(height)) / 2);
    XFlush(display);
}

bool ReadPrimaryForSwitch(const DisplayModeRequest& mode, bool& away) {
    PrimaryOutput primary;
    RRMode outputMode = None;
    away = ReadPrimary(primary, mode.width, mode.height, &outputMode) &&
           (primary.setting.x != 0 || primary.setting.y != 0);
    outputSwitch = OutputSwitch{};
    pendingCorner = away ? SDL_Point{primary.setting.x, primary.setting.y} : SDL_Point{0, 0};
    if (!away || outputMode == None) return false;
    outputSwitch.before = primary.setting;
    outputSwitch.mode = outputMode;
    outputSwitch.pending = true;
    return true;
}

bool SdlSwitchesDisplayMode() { return !outputSwitch.pending; }

// A fullscreen window starts at the corner of the output it switches, which it covers once
// switched: SDL switches the display the window is on, and the window stays at the corner where
// no window manager moves it. Any other window's position counts from the primary output's
// corner, as the platform's screen coordinates count from the primary display's.
SDL_Point NativeWindowPosition(const WsWindow* window, bool fullscreen) {
    if (fullscreen) return pendingCorner;
    // A Wayland client cannot place its window: the compositor does.
    if (videoOnWayland) return {window->x, window->y};
    SDL_Point corner = PrimaryCorner();
    return {corner.x + window->x, corner.y + window->y};
}

// The least screen that holds every lit CRTC, with the output's CRTC in a mode of that size (its
// sides swapped where the CRTC is turned by a quarter).
static void ScreenHolding(Display* display, XRRScreenResources* resources, const SavedCrtc& setting,
                          int modeWidth, int modeHeight, int& width, int& height) {
    if (setting.rotation & (RR_Rotate_90 | RR_Rotate_270)) std::swap(modeWidth, modeHeight);
    width = height = 0;
    for (int i = 0; i < resources->ncrtc; ++i) {
        XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        if (info && info->mode != None) {
            bool switched = resources->crtcs[i] == setting.crtc;
            width = std::max(width, info->x + (switched ? modeWidth : int(info->width)));
            height = std::max(height, info->y + (switched ? modeHeight : int(info->height)));
        }
        if (info) XRRFreeCrtcInfo(info);
    }
}

static bool ModeSize(XRRScreenResources* resources, RRMode mode, int& width, int& height) {
    for (int i = 0; i < resources->nmode; ++i)
        if (resources->modes[i].id == mode) {
            width = static_cast<int>(resources->modes[i].width);
            height = static_cast<int>(resources->modes[i].height);
            return true;
        }
    return false;
}

// The physical size keeps the screen's dots per inch, or is 96 of them where none is known.
static void SetScreenSize(Display* display, int width, int height) {
    int screen = DefaultScreen(display);
    int widthMm = DisplayWidthMM(display, screen) * width / DisplayWidth(display, screen);
    int heightMm = DisplayHeightMM(display, screen) * height / DisplayHeight(display, screen);
    XRRSetScreenSize(display, DefaultRootWindow(display), width, height,
                     widthMm > 0 ? widthMm : width * 254 / 960,
                     heightMm > 0 ? heightMm : height * 254 / 960);
}

// Sets the output's CRTC to a mode at its place, under a server grab: the screen grows first
// where the mode needs it and then takes the size that holds every output (at least minWidth by
// minHeight), as xrandr does. False when the server refused a request, by status or by error.
static bool SetOutputMode(Display* display, const SavedCrtc& setting, RRMode mode, int minWidth,
                          int minHeight) {
    BeginXErrorTrap();
    XGrabServer(display);
    Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    int modeWidth = 0, modeHeight = 0, width = 0, height = 0;
    bool set = resources && ModeSize(resources, mode, modeWidth, modeHeight);
    if (set) {
        ScreenHolding(display, resources, setting, modeWidth, modeHeight, width, height);
        width = std::max(width, minWidth);
        height = std::max(height, minHeight);
        int nowWidth = 0, nowHeight = 0;
        CurrentScreenSize(display, nowWidth, nowHeight);
        if (width > nowWidth || height > nowHeight)
            SetScreenSize(display, std::max(width, nowWidth), std::max(height, nowHeight));
        SavedCrtc switched = setting;
        switched.mode = mode;
        set = SetCrtcSetting(display, resources, switched) == RRSetConfigSuccess;
        SetScreenSize(display, width, height);
    }
    if (resources) XRRFreeScreenResources(resources);
    XUngrabServer(display);
    XSync(display, False);
    return EndXErrorTrap(nullptr) && set;
}

// Switches the output of a pending switch made here for the fullscreen window about to show, on
// the window's connection, so that the window covers the output as shown.
void SwitchOutputForWindow(SDL_Window* sdlWindow) {
    Window xWindow = 0;
    if (!outputSwitch.pending || outputSwitch.done ||
        !GetX11Window(sdlWindow, outputSwitch.display, xWindow))
        return;
    CurrentScreenSize(outputSwitch.display, outputSwitch.screenWidth, outputSwitch.screenHeight);
    outputSwitch.done =
        SetOutputMode(outputSwitch.display, outputSwitch.before, outputSwitch.mode, 0, 0);
    if (!outputSwitch.done)
        std::fprintf(stderr, "korvintasel: the display refused the fullscreen mode\n");
}

void RestoreSwitchedOutput() {
    if (outputSwitch.done &&
        !SetOutputMode(outputSwitch.display, outputSwitch.before, outputSwitch.before.mode,
                       outputSwitch.screenWidth, outputSwitch.screenHeight))
        std::fprintf(stderr, "korvintasel: the display refused its desktop mode\n");
    outputSwitch = OutputSwitch{};
}
