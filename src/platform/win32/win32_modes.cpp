// Win32 backend: display modes and the cursor on user32.
#include "platform/win32/win32_backend.h"

// The mode the display was in before the last switch for fullscreen; dmSize is 0 while the
// display is not switched, or when that mode could not be read.
static DEVMODEA modeBeforeSwitch = {};

static bool ReadCurrentMode(DEVMODEA& mode) {
    mode = {};
    mode.dmSize = sizeof(mode);
    return EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode) != FALSE;
}

static bool SameMode(const DEVMODEA& one, const DEVMODEA& other) {
    return one.dmPelsWidth == other.dmPelsWidth && one.dmPelsHeight == other.dmPelsHeight &&
           one.dmBitsPerPel == other.dmBitsPerPel;
}

bool ChangeDisplayMode(const DisplayModeRequest& mode) {
    DEVMODEA request = {};
    request.dmSize = sizeof(request);
    request.dmPelsWidth = static_cast<DWORD>(mode.width);
    request.dmPelsHeight = static_cast<DWORD>(mode.height);
    request.dmBitsPerPel = static_cast<DWORD>(mode.bitsPerPixel);
    request.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    DEVMODEA earlier = {};
    bool earlierKnown = ReadCurrentMode(earlier);
    if (ChangeDisplaySettingsA(&request, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) return false;
    modeBeforeSwitch = earlierKnown ? earlier : DEVMODEA{};
    return true;
}

// The return to the default mode, the one the platform keeps as the display's own, which a
// fullscreen switch leaves alone. Under Wine on a loaded machine the default has been seen to
// become the fullscreen mode itself a moment after the switch (Wine records the current mode as
// the default when it finds none, and its processes list the displays again after a switch), so
// that the return changes nothing. Where the display is not back in the mode it had before the
// switch, that mode is set explicitly, for this session only like the return itself.
void RestoreDisplayMode() {
    ChangeDisplaySettingsA(nullptr, 0);
    DEVMODEA current = {};
    if (modeBeforeSwitch.dmSize != 0 && ReadCurrentMode(current) &&
        !SameMode(current, modeBeforeSwitch))
        ChangeDisplaySettingsA(&modeBeforeSwitch, 0);
    modeBeforeSwitch = {};
}

// ShowCursor keeps a display count, so each hide needs one matching show.
void SetCursorVisible(bool visible) { ShowCursor(visible ? TRUE : FALSE); }
