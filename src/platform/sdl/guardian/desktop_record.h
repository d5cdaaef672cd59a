// The desktop's screen layout as every guardian on a display shares it: recorded on the root
// window by the first guardian, so that a viewer switching an already switched display still
// brings the desktop back, and put back by the last guardian to go.
#pragma once

#include "platform/sdl/guardian/screen_layout.h"

// Joins the guardians of the display: takes the layout recorded by the guardians still running
// there, or records the current one when there are none. False when there is no layout to save.
// The connection stays open while the guardian runs: it marks the guardian as running.
bool JoinGuardians(Display* display, SavedScreenLayout& desktop);

// Leaves the guardians of the display; true when no other guardian is left, and the recorded
// layout then is removed.
bool LeaveGuardians(Display* display);
