// The display-mode guardian's record of the screen layout before a fullscreen switch, read and
// put back through XRandR.
#pragma once

#include "platform/sdl/guardian/crtc_setting.h"

// The screen layout before a fullscreen switch, as the guardian puts it back: the screen size and
// every active CRTC's mode, position, rotation and outputs, in fixed arrays.
constexpr int maxSavedCrtcs = 16;

struct SavedScreenLayout {
    int width, height, widthMm, heightMm;
    int crtcCount;
    SavedCrtc crtcs[maxSavedCrtcs];
};

// Reads the current layout of the display's default screen; false when it has no active CRTC.
bool SaveScreenLayout(Display* display, SavedScreenLayout& layout);

// Whether the display's current layout is the saved one.
bool LayoutIsCurrent(Display* display, const SavedScreenLayout& layout);

// Puts a saved layout back; every request that fails is reported on standard error and the rest
// are made all the same, and a CRTC turned off on the way whose saved setting is refused takes
// back the one it had. False when the layout is not current afterwards.
bool RestoreScreenLayout(Display* display, const SavedScreenLayout& layout);
