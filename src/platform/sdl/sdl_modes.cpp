// SDL backend: display modes and the cursor (ChangeDisplayMode, RestoreDisplayMode,
// SetCursorVisible), under the guardian's watch, on the output that stands for the platform's
// primary display, which the backend switches itself through XRandR (sdl_outputs.cpp); on
// Wayland, SDL's choice of the mode its fullscreen window scales from.
#include "platform/sdl/sdl_backend.h"

SDL_DisplayMode pendingDisplayMode = {};
bool displayModePending = false;

// The SDL display that starts at the screen's origin, else SDL's first.
static int DisplayAtOrigin() {
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect bounds = {};
        if (SDL_GetDisplayBounds(i, &bounds) == 0 && bounds.x == 0 && bounds.y == 0) return i;
    }
    return 0;
}

// SDL's choice for the display at the origin: only a mode of exactly the requested size is
// accepted; among those, one of the requested depth where the display has it (its depth is the
// display's own).
static bool ChooseSdlMode(const DisplayModeRequest& mode) {
    bool found = false;
    int display = DisplayAtOrigin();
    int count = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode offered = {};
        if (SDL_GetDisplayMode(display, i, &offered) != 0) continue;
        if (offered.w != mode.width || offered.h != mode.height) continue;
        bool depthMatches =
            static_cast<int32_t>(SDL_BITSPERPIXEL(offered.format)) == mode.bitsPerPixel;
        if (!found || depthMatches) pendingDisplayMode = offered;
        found = true;
        if (depthMatches) break;
    }
    return found;
}

// No Wayland client changes an output's mode: among SDL's modes, which it makes up for a Wayland
// output, a fullscreen window in the one chosen gets a drawable of the mode's size that the
// compositor scales to the output. Nothing is switched, so no guardian watches and nothing is
// restored; a compositor that offers no mode of the size refuses the switch.
static bool ChooseWaylandMode(const DisplayModeRequest& mode) {
    displayModePending = ChooseSdlMode(mode);
    return displayModePending;
}

// The primary output is switched now, wherever it lies, once the guardian holds the layout, so
// that a refusal is this call's result. SDL's fullscreen window would switch an output at the
// origin when shown, without telling whether the server took it, and give the desktop mode back
// on its own when it goes: the display window is a borderless one over the switched output
// instead, and SDL never switches the mode on X.
bool ChangeDisplayMode(const DisplayModeRequest& mode) {
    if (!InitVideo()) return false;
    if (videoOnWayland) return ChooseWaylandMode(mode);
    bool found = ReadPrimaryForSwitch(mode);
    if (found) {
        StartModeGuardian();
        AwaitModeGuardian();
        found = SwitchPrimaryOutput();
        if (!found) ReleaseModeGuardian();
    }
    displayModePending = found;
    return found;
}

// The switched output takes back the mode it had, and the screen at least its size from before;
// on Wayland SDL's fullscreen window leaves its mode.
void RestoreDisplayMode() {
    displayModePending = false;
    for (WsWindow* live : liveWindows) {
        if (live->sdlWindow && (SDL_GetWindowFlags(live->sdlWindow) & SDL_WINDOW_FULLSCREEN))
            SDL_SetWindowFullscreen(live->sdlWindow, 0);
        live->guarded = false;
    }
    RestoreSwitchedOutput();
    ReleaseModeGuardian();
}

void SetCursorVisible(bool visible) {
    if (!InitVideo()) return;
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}
