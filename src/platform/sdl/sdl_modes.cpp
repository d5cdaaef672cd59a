// SDL backend: display modes and the cursor (ChangeDisplayMode, RestoreDisplayMode,
// SetCursorVisible) on SDL2's fullscreen windows, under the guardian's watch.
#include "platform/sdl/sdl_backend.h"

SDL_DisplayMode pendingDisplayMode = {};
bool displayModePending = false;

// Only a mode of exactly the requested size is accepted; among those, one of the requested depth
// where the display has it (an X server cannot change a display's depth). SDL switches to it when
// the fullscreen window is shown.
bool ChangeDisplayMode(const DisplayModeRequest& mode) {
    if (!InitVideo()) return false;
    bool found = false;
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode offered = {};
        if (SDL_GetDisplayMode(0, i, &offered) != 0) continue;
        if (offered.w != mode.width || offered.h != mode.height) continue;
        bool depthMatches =
            static_cast<int32_t>(SDL_BITSPERPIXEL(offered.format)) == mode.bitsPerPixel;
        if (!found || depthMatches) pendingDisplayMode = offered;
        found = true;
        if (depthMatches) break;
    }
    displayModePending = found;
    if (found) StartModeGuardian();
    return found;
}

// Leaving fullscreen makes SDL return the display to its desktop mode.
void RestoreDisplayMode() {
    displayModePending = false;
    for (WsWindow* live : liveWindows) {
        if (live->sdlWindow && (SDL_GetWindowFlags(live->sdlWindow) & SDL_WINDOW_FULLSCREEN))
            SDL_SetWindowFullscreen(live->sdlWindow, 0);
        live->guarded = false;
    }
    ReleaseModeGuardian();
}

void SetCursorVisible(bool visible) {
    if (!InitVideo()) return;
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}
