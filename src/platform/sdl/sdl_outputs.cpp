// SDL backend: the X outputs through XRandR: the output that stands for the platform's primary
// display (X's primary output, or the output at the screen's origin where none is set), windows
// and boxes placed on it, and its switch to a fullscreen mode, wherever it lies. SDL's fullscreen
// windows would switch only an output at the origin, set the screen to the mode's size (cutting
// any other output off it), and tell no refusal; the switch is made here instead.
#include "platform/sdl/sdl_backend.h"

#include "platform/sdl/guardian/crtc_setting.h"
#include "platform/sdl/guardian/screen_size.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// The primary output and its CRTC's setting.
struct PrimaryOutput {
    RROutput output = None;
    SavedCrtc setting = {};
};

// The switch of the primary output, made on SDL's own connection, which the fullscreen window is
// made on too (Xwayland, for one, switches a mode for the client that asks): the CRTC's setting
// before it and the mode it takes, the screen's size before it, whether it is to be made (not
// where the output shows a mode of the size already) and whether it is in force.
struct OutputSwitch {
    SavedCrtc before = {};
    RRMode mode = None;
    int screenWidth = 0, screenHeight = 0;
    bool pending = false;
    bool done = false;
};
static OutputSwitch outputSwitch;
// Where the fullscreen window of the switch goes: the corner of the output it switches.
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

// Reads the primary output, and the mode of that size it offers when a size is given, on SDL's
// connection. False without XRandR 1.3 or such an output; an X error (an output going meanwhile)
// only makes it false. The requests made before are answered first, so that their errors stay
// with whatever trap they were made under.
static bool ReadPrimary(PrimaryOutput& primary, int width = 0, int height = 0,
                        RRMode* mode = nullptr) {
    Display* display = SdlConnection();
    if (!display) return false;
    XSync(display, False);
    BeginXErrorTrap();
    XRRScreenResources* resources =
        HasRandr13(display) ? XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display))
                            : nullptr;
    bool found = resources && ReadPrimaryOutput(display, resources, primary);
    if (found && mode) *mode = OutputModeOfSize(display, resources, primary.output, width, height);
    if (resources) XRRFreeScreenResources(resources);
    XSync(display, False);
    return EndXErrorTrap(nullptr) && found;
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

bool ReadPrimaryForSwitch(const DisplayModeRequest& mode) {
    PrimaryOutput primary;
    RRMode outputMode = None;
    bool found = ReadPrimary(primary, mode.width, mode.height, &outputMode) && outputMode != None;
    outputSwitch = OutputSwitch{};
    pendingCorner = found ? SDL_Point{primary.setting.x, primary.setting.y} : SDL_Point{0, 0};
    if (!found) return false;
    outputSwitch.before = primary.setting;
    outputSwitch.mode = outputMode;
    outputSwitch.pending = primary.setting.mode != outputMode;
    return true;
}

// A fullscreen window starts at the corner of the switched output, which it covers: a window
// manager makes it fullscreen on the output it is on, and without one it stays there. Any other
// window's position counts from the primary output's corner, as the platform's screen
// coordinates count from the primary display's.
SDL_Point NativeWindowPosition(const WsWindow* window, bool fullscreen) {
    if (fullscreen) return pendingCorner;
    // A Wayland client cannot place its window: the compositor does.
    if (videoOnWayland) return {window->x, window->y};
    SDL_Point corner = PrimaryCorner();
    return {corner.x + window->x, corner.y + window->y};
}

void ScreenHoldingSwitch(const std::vector<SavedCrtc>& crtcs, const SavedCrtc& switched,
                         int modeWidth, int modeHeight, int& width, int& height) {
    if (switched.rotation & (RR_Rotate_90 | RR_Rotate_270)) std::swap(modeWidth, modeHeight);
    width = height = 0;
    for (const SavedCrtc& lit : crtcs) {
        bool isSwitched = lit.crtc == switched.crtc;
        width = std::max(width, lit.x + (isSwitched ? modeWidth : static_cast<int>(lit.width)));
        height = std::max(height, lit.y + (isSwitched ? modeHeight : static_cast<int>(lit.height)));
    }
}

// Every lit CRTC's setting now.
static std::vector<SavedCrtc> LitCrtcs(Display* display, XRRScreenResources* resources) {
    std::vector<SavedCrtc> lit;
    for (int i = 0; i < resources->ncrtc; ++i) {
        SavedCrtc setting = {};
        if (ReadCrtcSetting(display, resources, resources->crtcs[i], setting))
            lit.push_back(setting);
    }
    return lit;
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

// Sets the screen's size, waiting for the answer; true when the server took it. The physical
// size keeps the screen's dots per inch, or is 96 of them where none is known.
static bool SetScreenSize(Display* display, int width, int height) {
    int screen = DefaultScreen(display);
    int widthMm = DisplayWidthMM(display, screen) * width / DisplayWidth(display, screen);
    int heightMm = DisplayHeightMM(display, screen) * height / DisplayHeight(display, screen);
    BeginXErrorTrap();
    XRRSetScreenSize(display, DefaultRootWindow(display), width, height,
                     widthMm > 0 ? widthMm : width * 254 / 960,
                     heightMm > 0 ? heightMm : height * 254 / 960);
    XSync(display, False);
    return EndXErrorTrap(nullptr);
}

// Gives a CRTC a setting, waiting for the answer; true when the server took it, refusing it
// neither by status nor by an X error.
static bool SetCrtc(Display* display, XRRScreenResources* resources, const SavedCrtc& setting) {
    BeginXErrorTrap();
    Status status = SetCrtcSetting(display, resources, setting);
    XSync(display, False);
    return EndXErrorTrap(nullptr) && status == RRSetConfigSuccess;
}

// What a change of an output's mode has changed so far, request by request: the screen grown
// for the new mode, the CRTC set, the screen given its final size (or left as it is, where it
// does not follow the modes).
struct ModeChange {
    int screenWidth = 0, screenHeight = 0;
    bool grown = false, crtcSet = false, sized = false;
};

// Whether the screen's size follows the outputs' modes. Xwayland's follows the compositor's
// outputs alone: it carries out a client's mode switch for that client only (scaling its
// fullscreen window to the output) and refuses a client's screen size. It names its outputs
// XWAYLAND0 on, and from release 23.1 on has an extension of that name to be told by.
static bool ScreenFollowsModes(Display* display, XRRScreenResources* resources,
                               const SavedCrtc& setting) {
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (XQueryExtension(display, "XWAYLAND", &opcode, &firstEvent, &firstError)) return false;
    XRROutputInfo* output = setting.outputCount > 0
                                ? XRRGetOutputInfo(display, resources, setting.outputs[0])
                                : nullptr;
    bool xwayland = output && std::strncmp(output->name, "XWAYLAND", 8) == 0;
    if (output) XRRFreeOutputInfo(output);
    return !xwayland;
}

// Sets the output's CRTC to a mode at its place, as xrandr does: the screen grows first where the
// mode needs it (by the size the server has now), the CRTC takes the mode, and the screen takes
// the size that holds every output, at least minWidth by minHeight; on Xwayland the screen keeps
// its size. Each request is made only once the one before it was taken; change says which were,
// and the size before them.
static void SetOutputMode(Display* display, XRRScreenResources* resources, const SavedCrtc& setting,
                          RRMode mode, int minWidth, int minHeight, ModeChange& change) {
    int modeWidth = 0, modeHeight = 0, width = 0, height = 0;
    if (!ModeSize(resources, mode, modeWidth, modeHeight) ||
        !CurrentScreenSize(display, change.screenWidth, change.screenHeight))
        return;
    bool follows = ScreenFollowsModes(display, resources, setting);
    ScreenHoldingSwitch(LitCrtcs(display, resources), setting, modeWidth, modeHeight, width,
                        height);
    width = std::max(width, minWidth);
    height = std::max(height, minHeight);
    bool grow = follows && (width > change.screenWidth || height > change.screenHeight);
    change.grown = grow && SetScreenSize(display, std::max(width, change.screenWidth),
                                         std::max(height, change.screenHeight));
    if (grow && !change.grown) return;
    SavedCrtc switched = setting;
    switched.mode = mode;
    change.crtcSet = SetCrtc(display, resources, switched);
    change.sized = change.crtcSet && (!follows || SetScreenSize(display, width, height));
}

// Undoes what a change made, by what it made: the CRTC takes its setting before, and the screen
// its size before, if either was changed.
static void UndoModeChange(Display* display, XRRScreenResources* resources, const SavedCrtc& before,
                           const ModeChange& change) {
    if (change.crtcSet) SetCrtc(display, resources, before);
    if (change.grown || change.sized)
        SetScreenSize(display, change.screenWidth, change.screenHeight);
}

// Switches the pending output, under a server grab so that no other client sees it half done;
// false when the server refused a request, with whatever the switch had changed undone. An
// output that shows the mode already is left as it is.
bool SwitchPrimaryOutput() {
    Display* display = SdlConnection();
    if (!display) return false;
    if (!outputSwitch.pending) return true;
    XGrabServer(display);
    XRRScreenResources* resources =
        XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    ModeChange change;
    if (resources)
        SetOutputMode(display, resources, outputSwitch.before, outputSwitch.mode, 0, 0, change);
    outputSwitch.done = change.sized;
    outputSwitch.screenWidth = change.screenWidth;
    outputSwitch.screenHeight = change.screenHeight;
    if (resources && !outputSwitch.done)
        UndoModeChange(display, resources, outputSwitch.before, change);
    if (resources) XRRFreeScreenResources(resources);
    XUngrabServer(display);
    XSync(display, False);
    if (!outputSwitch.done) outputSwitch = OutputSwitch{};
    return outputSwitch.done;
}

// The switched output takes back the mode it had, and the screen at least its size from before
// the switch. A screen grown for a CRTC that then was refused takes its size back.
void RestoreSwitchedOutput() {
    Display* display = SdlConnection();
    if (!outputSwitch.done || !display) return;
    XGrabServer(display);
    XRRScreenResources* resources =
        XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    ModeChange change;
    if (resources)
        SetOutputMode(display, resources, outputSwitch.before, outputSwitch.before.mode,
                      outputSwitch.screenWidth, outputSwitch.screenHeight, change);
    if (resources && change.grown && !change.crtcSet)
        UndoModeChange(display, resources, outputSwitch.before, change);
    if (resources) XRRFreeScreenResources(resources);
    XUngrabServer(display);
    XSync(display, False);
    if (!change.sized) std::fprintf(stderr, "korvintasel: the display refused its desktop mode\n");
    outputSwitch = OutputSwitch{};
}
