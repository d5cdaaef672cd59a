// The display-mode guardian's XRandR work: reading the screen layout and putting it back, and
// saying on standard error which request failed when it cannot.
#include "platform/sdl/guardian/screen_layout.h"

#include "platform/sdl/guardian/screen_size.h"

#include <algorithm>
#include <cstdio>
#include <string>

// Appends every active CRTC of the resources to the layout, as far as its array holds them.
static void ReadActiveCrtcs(Display* display, XRRScreenResources* resources,
                            SavedScreenLayout& layout) {
    for (int i = 0; i < resources->ncrtc && layout.crtcCount < maxSavedCrtcs; ++i)
        if (ReadCrtcSetting(display, resources, resources->crtcs[i],
                            layout.crtcs[layout.crtcCount]))
            ++layout.crtcCount;
}

bool SaveScreenLayout(Display* display, SavedScreenLayout& layout) {
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    layout = SavedScreenLayout{};
    if (!CurrentScreenSize(display, layout.width, layout.height)) return false;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources) return false;
    // A screen that reports no physical size is given one of 96 dots per inch.
    layout.widthMm = DisplayWidthMM(display, screen);
    layout.heightMm = DisplayHeightMM(display, screen);
    if (layout.widthMm <= 0 || layout.heightMm <= 0) {
        layout.widthMm = layout.width * 254 / 960;
        layout.heightMm = layout.height * 254 / 960;
    }
    ReadActiveCrtcs(display, resources, layout);
    XRRFreeScreenResources(resources);
    return layout.crtcCount > 0;
}

static bool SameCrtc(const SavedCrtc& a, const SavedCrtc& b) {
    return a.crtc == b.crtc && a.mode == b.mode && a.x == b.x && a.y == b.y &&
           a.rotation == b.rotation && a.outputCount == b.outputCount &&
           std::equal(a.outputs, a.outputs + a.outputCount, b.outputs);
}

// The CRTC of that ID in the layout, else null.
static const SavedCrtc* FindCrtc(const SavedScreenLayout& layout, RRCrtc crtc) {
    for (int i = 0; i < layout.crtcCount; ++i)
        if (layout.crtcs[i].crtc == crtc) return &layout.crtcs[i];
    return nullptr;
}

// CRTCs are matched by their IDs: the server lists the primary output's CRTC first, so their
// order changes with the primary output.
bool LayoutIsCurrent(Display* display, const SavedScreenLayout& layout) {
    SavedScreenLayout current;
    if (!SaveScreenLayout(display, current)) return false;
    if (current.width != layout.width || current.height != layout.height ||
        current.crtcCount != layout.crtcCount)
        return false;
    for (int i = 0; i < layout.crtcCount; ++i) {
        const SavedCrtc* now = FindCrtc(current, layout.crtcs[i].crtc);
        if (!now || !SameCrtc(*now, layout.crtcs[i])) return false;
    }
    return true;
}

// The first X error since the last check. The restore checks its requests one at a time, so that
// a failure names the request that caused it.
static XErrorEvent firstError;
static bool errorSeen = false;

static int RecordXError(Display*, XErrorEvent* error) {
    if (!errorSeen) firstError = *error;
    errorSeen = true;
    return 0;
}

static std::string Hex(unsigned long id) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

static std::string Area(unsigned width, unsigned height, int x, int y) {
    return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
           std::to_string(y);
}

// An output's name where the server still knows it, else its ID.
static std::string OutputName(Display* display, XRRScreenResources* resources, RROutput output) {
    XRROutputInfo* info = resources ? XRRGetOutputInfo(display, resources, output) : nullptr;
    std::string name = info && info->name ? std::string(info->name, info->nameLen) : Hex(output);
    if (info) XRRFreeOutputInfo(info);
    return name;
}

// "CRTC 0x3f 1280x720+0+0 on DUMMY0", with the rotation where it is not the normal one.
static std::string DescribeCrtc(Display* display, XRRScreenResources* resources,
                                const SavedCrtc& crtc) {
    std::string text =
        "CRTC " + Hex(crtc.crtc) + " " + Area(crtc.width, crtc.height, crtc.x, crtc.y);
    if (crtc.rotation != RR_Rotate_0) text += " rotation " + std::to_string(crtc.rotation);
    for (int i = 0; i < crtc.outputCount; ++i)
        text += (i == 0 ? " on " : ", ") + OutputName(display, resources, crtc.outputs[i]);
    return text;
}

static std::string DescribeLayout(Display* display, XRRScreenResources* resources,
                                  const SavedScreenLayout& layout) {
    std::string text =
        "screen " + std::to_string(layout.width) + "x" + std::to_string(layout.height);
    for (int i = 0; i < layout.crtcCount; ++i)
        text += "; " + DescribeCrtc(display, resources, layout.crtcs[i]);
    return text;
}

// One step of a restore: the display, its resources and the layout being put back, for the
// reports.
struct RestoreStep {
    Display* display;
    XRRScreenResources* resources;
    const SavedScreenLayout& layout;
};

static void ReportFailure(const RestoreStep& step, const std::string& request,
                          const std::string& why) {
    std::fprintf(stderr,
                 "korvintasel-mode-guardian: putting back the desktop layout (%s): %s failed: "
                 "%s\n",
                 DescribeLayout(step.display, step.resources, step.layout).c_str(), request.c_str(),
                 why.c_str());
}

// Waits for the server's answer to the requests made since the last check, and reports the
// request when one of them failed or the request's own status says so. The report's own requests
// come after the wait, and whatever they meet is forgotten with it. True when none failed.
static bool CheckAnswer(const RestoreStep& step, const std::string& request, Status status) {
    XSync(step.display, False);
    if (errorSeen) {
        char text[128] = "";
        XGetErrorText(step.display, firstError.error_code, text, sizeof text);
        ReportFailure(step, request, text);
    } else if (status != Success) {
        ReportFailure(step, request, "the server refused it with status " + std::to_string(status));
    }
    bool answered = !errorSeen && status == Success;
    XSync(step.display, False);
    errorSeen = false;
    return answered;
}

static void SetScreenSize(const RestoreStep& step, int width, int height) {
    XRRSetScreenSize(step.display, DefaultRootWindow(step.display), width, height,
                     step.layout.widthMm, step.layout.heightMm);
    CheckAnswer(step, "RRSetScreenSize " + std::to_string(width) + "x" + std::to_string(height),
                Success);
}

static bool SetCrtc(const RestoreStep& step, const SavedCrtc& saved) {
    Status status = SetCrtcSetting(step.display, step.resources, saved);
    return CheckAnswer(
        step, "RRSetCrtcConfig of " + DescribeCrtc(step.display, step.resources, saved), status);
}

static bool LiesOutside(const SavedCrtc& crtc, int width, int height) {
    return crtc.x + static_cast<int>(crtc.width) > width ||
           crtc.y + static_cast<int>(crtc.height) > height;
}

// A CRTC active now whose area lies partly outside the target size would keep the screen from
// shrinking to it; it is turned off first, and set again below if the layout has it.
static void DisableCrtcsOutside(const RestoreStep& step, const SavedScreenLayout& before) {
    for (int i = 0; i < before.crtcCount; ++i) {
        const SavedCrtc& crtc = before.crtcs[i];
        if (!LiesOutside(crtc, step.layout.width, step.layout.height)) continue;
        Status status = XRRSetCrtcConfig(step.display, step.resources, crtc.crtc, CurrentTime, 0, 0,
                                         None, crtc.rotation, nullptr, 0);
        CheckAnswer(step,
                    "RRSetCrtcConfig turning off CRTC " + Hex(crtc.crtc) + " at " +
                        Area(crtc.width, crtc.height, crtc.x, crtc.y),
                    status);
    }
}

// The setting a CRTC had before the restore where DisableCrtcsOutside turned it off, else null.
static const SavedCrtc* TurnedOffSetting(const RestoreStep& step, const SavedScreenLayout& before,
                                         RRCrtc crtc) {
    for (int i = 0; i < before.crtcCount; ++i)
        if (before.crtcs[i].crtc == crtc &&
            LiesOutside(before.crtcs[i], step.layout.width, step.layout.height))
            return &before.crtcs[i];
    return nullptr;
}

// Sets every saved CRTC. One the server refuses that was turned off for not fitting would stay
// dark, leaving the desktop perhaps without a lit output: it takes back the setting it had
// before the restore, and the screen's final size grows to hold it.
static void SetSavedCrtcs(const RestoreStep& step, const SavedScreenLayout& before, int& width,
                          int& height) {
    for (int i = 0; i < step.layout.crtcCount; ++i) {
        const SavedCrtc& saved = step.layout.crtcs[i];
        if (SetCrtc(step, saved)) continue;
        const SavedCrtc* earlier = TurnedOffSetting(step, before, saved.crtc);
        if (!earlier || !SetCrtc(step, *earlier)) continue;
        width = std::max(width, earlier->x + static_cast<int>(earlier->width));
        height = std::max(height, earlier->y + static_cast<int>(earlier->height));
    }
}

// In the order XRandR needs, under a server grab so that no other client sees a half-set layout:
// the CRTCs that do not fit the target size go off, the screen grows to hold both the current
// CRTCs and the saved ones, every saved CRTC is set, and the screen takes its saved size (grown to
// hold any CRTC put back as it was). A step that fails is reported and the rest are still made,
// so that as much of the desktop as the server allows comes back.
bool RestoreScreenLayout(Display* display, const SavedScreenLayout& layout) {
    XErrorHandler previous = XSetErrorHandler(RecordXError);
    errorSeen = false;
    XGrabServer(display);
    XRRScreenResources* resources =
        XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    RestoreStep step = {display, resources, layout};
    SavedScreenLayout before = {};
    if (!resources) {
        ReportFailure(step, "RRGetScreenResourcesCurrent", "no screen resources");
    } else if (!CurrentScreenSize(display, before.width, before.height)) {
        ReportFailure(step, "GetGeometry of the root window", "no screen size");
    } else {
        ReadActiveCrtcs(display, resources, before);
        DisableCrtcsOutside(step, before);
        SetScreenSize(step, std::max(before.width, layout.width),
                      std::max(before.height, layout.height));
        int width = layout.width, height = layout.height;
        SetSavedCrtcs(step, before, width, height);
        SetScreenSize(step, width, height);
    }
    XUngrabServer(display);
    bool restored = LayoutIsCurrent(display, layout);
    if (!restored)
        ReportFailure(step, "the restore", "the screen's layout is not the saved one afterwards");
    XSync(display, False);
    XSetErrorHandler(previous);
    if (resources) XRRFreeScreenResources(resources);
    return restored;
}
