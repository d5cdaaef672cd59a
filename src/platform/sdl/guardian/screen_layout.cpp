// The display-mode guardian's XRandR work: reading the screen layout and putting it back.
#include "platform/sdl/guardian/screen_layout.h"

#include <algorithm>

bool SaveScreenLayout(Display* display, SavedScreenLayout& layout) {
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources) return false;
    layout = SavedScreenLayout{};
    layout.width = DisplayWidth(display, screen);
    layout.height = DisplayHeight(display, screen);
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
            saved.rotation = info->rotation;
            saved.outputCount = std::min(info->noutput, maxSavedOutputs);
            std::copy(info->outputs, info->outputs + saved.outputCount, saved.outputs);
        }
        XRRFreeCrtcInfo(info);
    }
    XRRFreeScreenResources(resources);
    return layout.crtcCount > 0;
}

static int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The screen first grows to hold both layouts, so that neither the old nor the new CRTC setting
// ever lies outside it. Errors of a CRTC that has gone meanwhile are ignored.
void RestoreScreenLayout(Display* display, const SavedScreenLayout& layout) {
    XErrorHandler previous = XSetErrorHandler(IgnoreXError);
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (resources) {
        XGrabServer(display);
        int width = std::max(layout.width, DisplayWidth(display, screen));
        int height = std::max(layout.height, DisplayHeight(display, screen));
        XRRSetScreenSize(display, root, width, height, layout.widthMm, layout.heightMm);
        for (int i = 0; i < layout.crtcCount; ++i) {
            const SavedCrtc& saved = layout.crtcs[i];
            XRRSetCrtcConfig(display, resources, saved.crtc, CurrentTime, saved.x, saved.y,
                             saved.mode, saved.rotation,
                             const_cast<RROutput*>(saved.outputs), saved.outputCount);
        }
        XRRSetScreenSize(display, root, layout.width, layout.height, layout.widthMm,
                         layout.heightMm);
        XUngrabServer(display);
        XRRFreeScreenResources(resources);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
}
