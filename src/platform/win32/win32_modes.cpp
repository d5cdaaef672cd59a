// Win32 backend: display modes and the cursor on user32.
#include "platform/win32/win32_backend.h"

bool ChangeDisplayMode(const DisplayModeRequest& mode) {
    DEVMODEA request = {};
    request.dmSize = sizeof(request);
    request.dmPelsWidth = static_cast<DWORD>(mode.width);
    request.dmPelsHeight = static_cast<DWORD>(mode.height);
    request.dmBitsPerPel = static_cast<DWORD>(mode.bitsPerPixel);
    // Only the members flagged here are read, so the refresh rate is left to the system.
    request.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    return ChangeDisplaySettingsA(&request, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL;
}

// A null mode with no flags brings back the mode stored in the registry.
void RestoreDisplayMode() { ChangeDisplaySettingsA(nullptr, 0); }

// ShowCursor keeps a display count, so each hide needs one matching show.
void SetCursorVisible(bool visible) { ShowCursor(visible ? TRUE : FALSE); }
