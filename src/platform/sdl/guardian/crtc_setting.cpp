// A CRTC's setting read from the X server and set on it, for the guardian and the backend's mode
// switch.
#include "platform/sdl/guardian/crtc_setting.h"

#include <algorithm>

// Copies the server's description of a CRTC into a plain record that outlives the Xlib reply, and
// sends such a record back as a configuration request. A CRTC that is off or cannot be read leaves
// the record untouched.
bool ReadCrtcSetting(Display* display, XRRScreenResources* resources, RRCrtc crtc,
                     SavedCrtc& setting) {
    XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, crtc);
    bool lit = info && info->mode != None;
    if (lit) {
        setting.crtc = crtc;
        setting.mode = info->mode;
        setting.x = info->x;
        setting.y = info->y;
        setting.width = info->width;
        setting.height = info->height;
        setting.rotation = info->rotation;
        // Caps the copy at the array's size: of 18 outputs, the first 16 are kept.
        setting.outputCount = std::min(info->noutput, maxSavedOutputs);
        std::copy(info->outputs, info->outputs + setting.outputCount, setting.outputs);
    }
    // An unlit CRTC still has a reply to free.
    if (info) XRRFreeCrtcInfo(info);
    return lit;
}

Status SetCrtcSetting(Display* display, XRRScreenResources* resources, const SavedCrtc& setting) {
    // Width and height are not sent, since mode and rotation determine them.
    return XRRSetCrtcConfig(display, resources, setting.crtc, CurrentTime, setting.x, setting.y,
                            setting.mode, setting.rotation, const_cast<RROutput*>(setting.outputs),
                            setting.outputCount);
}
