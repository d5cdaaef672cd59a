// The display-mode guardian's record of the screen layout before a fullscreen switch, read and
// put back through XRandR.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

// The screen layout before a fullscreen switch, as the guardian puts it back: the screen size and
// every active CRTC's mode, position, rotation and outputs, in fixed arrays.
constexpr int maxSavedCrtcs = 16;
constexpr int maxSavedOutputs = 16;

struct SavedCrtc {
    RRCrtc crtc;
    RRMode mode;
    int x, y;
    Rotation rotation;
    int outputCount;
    RROutput outputs[maxSavedOutputs];
};

struct SavedScreenLayout {
    int width, height, widthMm, heightMm;
    int crtcCount;
    SavedCrtc crtcs[maxSavedCrtcs];
};

// Reads the current layout of the display's default screen; false when it has no active CRTC.
bool SaveScreenLayout(Display* display, SavedScreenLayout& layout);

// Puts a saved layout back.
void RestoreScreenLayout(Display* display, const SavedScreenLayout& layout);
