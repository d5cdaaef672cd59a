// A CRTC's setting as XRandR has it, read and set in one way for the guardian and the backend's
// mode switch.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

constexpr int maxSavedOutputs = 16;

// A lit CRTC: its mode, position, rotation and outputs, in a fixed array.
struct SavedCrtc {
    RRCrtc crtc;
    RRMode mode;
    int x, y;
    // The area the CRTC covers on the screen, rotation included.
    unsigned width, height;
    Rotation rotation;
    int outputCount;
    RROutput outputs[maxSavedOutputs];
};

// Reads the CRTC's setting now; false when it is off, or gone.
bool ReadCrtcSetting(Display* display, XRRScreenResources* resources, RRCrtc crtc,
                     SavedCrtc& setting);

// Gives the CRTC that setting (its mode, position, rotation and outputs); the server's status.
Status SetCrtcSetting(Display* display, XRRScreenResources* resources, const SavedCrtc& setting);
