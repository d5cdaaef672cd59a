// SDL backend: the keys on SDL's Wayland driver, which reports no X events. Each key is held in the
// record of held keys by its SDL scancode, the keyboard's own code for the key whatever the
// modifiers, locks and layout; SDL's auto-repeats are presses of a held key, as X's are, and so
// are the presses SDL makes of the keys held when a window gets the focus. The
// releases SDL makes up when a window loses the focus or goes are not passed on, and keys let go
// out of the program's sight are released from SDL's keyboard state when a window gets the focus.
#include "platform/key_record.h"
#include "platform/sdl/sdl_backend.h"

// A release outlives the window it was made in and goes to the display window of the moment.
static WsWindow* ReleaseTargetWindow(const SDL_KeyboardEvent& key) {
    WsWindow* window = key.windowID != 0 ? WindowOfSdlId(key.windowID) : nullptr;
    return window ? window : DisplayWindow();
}

// SDL lets go of every key it holds when a window loses the focus or goes, and reports the loss
// right after those releases, within the same pass over the compositor's events: a release with
// only releases and then a focus loss queued behind it is one of them.
static bool ReleasedForFocusLoss() {
    constexpr int looked = 64;
    SDL_Event queued[looked];
    int count = SDL_PeepEvents(queued, looked, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (int i = 0; i < count; ++i) {
        if (queued[i].type == SDL_KEYUP) continue;
        return queued[i].type == SDL_WINDOWEVENT &&
               queued[i].window.event == SDL_WINDOWEVENT_FOCUS_LOST;
    }
    return false;
}

void QueueWaylandKeyRelease(const SDL_KeyboardEvent& key) {
    if (ReleasedForFocusLoss()) return;
    WsWindow* window = ReleaseTargetWindow(key);
    KeyMessage release = {};
    if (!window || !RecordKeyRelease(key.keysym.scancode, release)) return;
    bool altHeld = (key.keysym.mod & KMOD_ALT) != 0;
    QueueMessage(window, release.message, release.virtualKey,
                 KeyMessageParameter(release, altHeld));
}

static bool SdlHoldsScancode(PhysicalKey key, uint32_t) {
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    return static_cast<int>(key) < count && state[key] != 0;
}

void ReleaseWaylandKeysLetGo(WsWindow* window) {
    if (!window) return;
    KeyMessage release = {};
    PhysicalKey key = 0;
    while (TakeKeyLetGo(SdlHoldsScancode, release, key))
        QueueMessage(window, release.message, release.virtualKey,
                     KeyMessageParameter(release, false));
}
