// The display-mode guardian's XRandR work: reading the screen layout and putting it back, and
// saying on standard error which request failed when it cannot.
#include "platform/sdl/guardian/screen_layout.h"

#include <algorithm>
#include <cstdio>
#include <string>

// The screen's size as the server has it now. Xlib's DisplayWidth and DisplayHeight keep the
// size from when the connection was opened, which a mode switch since then has changed.
static bool CurrentScreenSize(Display* display, int& width, int& height) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, DefaultRootWindow(display), &root, &x, &y, &w, &h, &border, &depth))
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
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
    for (int i = 0; i < resources->ncrtc && layout.crtcCount < maxSavedCrtcs; ++i) {
        XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        if (!info) continue;
        if (info->mode != None) {
            SavedCrtc& saved = layout.crtcs[layout.crtcCount++];
            saved.crtc = resources->crtcs[i];
            saved.mode = info->mode;
            saved.x = info->x;
            saved.y = info->y;
            saved.width = info->width;
            saved.height = info->height;
            saved.rotation = info->rotation;
            saved.outputCount = std::min(info->noutput, maxSavedOutputs);
            std::copy(info->outputs, info->outputs + saved.outputCount, saved.outputs);
        }
        XRRFreeCrtcInfo(info);
    }
    XRRFreeScreenResources(resources);
    return layout.crtcCount > 0;
}

static bool SameCrtc(const SavedCrtc& a, const SavedCrtc& b) {
    return a.crtc == b.crtc && a.mode == b.mode && a.x == b.x && a.y == b.y &&
           a.rotation == b.rotation && a.outputCount == b.outputCount &&
           std::equal(a.outputs, a.outputs + a.outputCount, b.outputs);
}

bool LayoutIsCurrent(Display* display, const SavedScreenLayout& layout) {
    SavedScreenLayout current;
    if (!SaveScreenLayout(display, current)) return false;
    if (current.width != layout.width || current.height != layout.height ||
        current.crtcCount != layout.crtcCount)
        return false;
    for (int i = 0; i < layout.crtcCount; ++i)
        if (!SameCrtc(current.crtcs[i], layout.crtcs[i])) return false;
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
// come after the wait, and whatever they meet is forgotten with it.
static void CheckAnswer(const RestoreStep& step, const std::string& request, Status status) {
    XSync(step.display, False);
    if (errorSeen) {
        char text[128] = "";
        XGetErrorText(step.display, firstError.error_code, text, sizeof text);
        ReportFailure(step, request, text);
    } else if (status != Success) {
        ReportFailure(step, request, "the server refused it with status " + std::to_string(status));
    }
    XSync(step.display, False);
    errorSeen = false;
}

static void SetScreenSize(const RestoreStep& step, int width, int height) {
    XRRSetScreenSize(step.display, DefaultRootWindow(step.display), width, height,
                     step.layout.widthMm, step.layout.heightMm);
    CheckAnswer(step, "RRSetScreenSize " + std::to_string(width) + "x" + std::to_string(height),
                Success);
}

static void SetCrtc(const RestoreStep& step, const SavedCrtc& saved) {
    Status status = XRRSetCrtcConfig(step.display, step.resources, saved.crtc, CurrentTime, saved.x,
                                     saved.y, saved.mode, saved.rotation,
                                     const_cast<RROutput*>(saved.outputs), saved.outputCount);
    CheckAnswer(step, "RRSetCrtcConfig of " + DescribeCrtc(step.display, step.resources, saved),
                status);
}

// A CRTC active now whose area lies partly outside the target size would keep the screen from
// shrinking to it; it is turned off first, and set again below if the layout has it.
static void DisableCrtcsOutside(const RestoreStep& step, int width, int height) {
    for (int i = 0; i < step.resources->ncrtc; ++i) {
        RRCrtc crtc = step.resources->crtcs[i];
        XRRCrtcInfo* info = XRRGetCrtcInfo(step.display, step.resources, crtc);
        if (!info) continue;
        bool outside = info->mode != None && (info->x + static_cast<int>(info->width) > width ||
                                              info->y + static_cast<int>(info->height) > height);
        std::string area = Area(info->width, info->height, info->x, info->y);
        Rotation rotation = info->rotation;
        XRRFreeCrtcInfo(info);
        if (!outside) continue;
        Status status = XRRSetCrtcConfig(step.display, step.resources, crtc, CurrentTime, 0, 0,
                                         None, rotation, nullptr, 0);
        CheckAnswer(step, "RRSetCrtcConfig turning off CRTC " + Hex(crtc) + " at " + area,
                    status);
    }
}

// In the order XRandR needs, under a server grab so that no other client sees a half-set layout:
// the CRTCs that do not fit the target size go off, the screen grows to hold both the current
// CRTCs and the saved ones, every saved CRTC is set, and the screen takes its saved size. A step
// that fails is reported and the rest are still made, so that as much of the desktop as the
// server allows comes back.
bool RestoreScreenLayout(Display* display, const SavedScreenLayout& layout) {
    XErrorHandler previous = XSetErrorHandler(RecordXError);
    errorSeen = false;
    XGrabServer(display);
    XRRScreenResources* resources =
        XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    RestoreStep step = {display, resources, layout};
    int width = 0, height = 0;
    if (!resources) {
        ReportFailure(step, "RRGetScreenResourcesCurrent", "no screen resources");
    } else if (!CurrentScreenSize(display, width, height)) {
        ReportFailure(step, "GetGeometry of the root window", "no screen size");
    } else {
        DisableCrtcsOutside(step, layout.width, layout.height);
        SetScreenSize(step, std::max(width, layout.width), std::max(height, layout.height));
        for (int i = 0; i < layout.crtcCount; ++i) SetCrtc(step, layout.crtcs[i]);
        SetScreenSize(step, layout.width, layout.height);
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
