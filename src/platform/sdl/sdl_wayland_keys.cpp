// SDL backend: the keys on SDL's Wayland driver, which reports no X events. Each key is held in the
// record of held keys by its SDL scancode, the keyboard's own code for the key whatever the
// modifiers, locks and layout; SDL's auto-repeats are presses of a held key, as X's are. SDL's
// presses are checked against the compositor's keyboard, which a listener of the backend's own
// (libwayland-client) follows on an event queue of its own: the presses SDL makes of the keys
// held when a window gets the focus, and its repeats of a key that is up, are not passed on
// (Win32 sends no key-down for a key already held at activation). The releases SDL makes up when
// a window loses the focus or goes are not passed on either, and keys let go out of the
// program's sight are released from SDL's keyboard state when a window gets the focus.
#include "platform/key_record.h"
#include "platform/sdl/sdl_backend.h"

#include <SDL_syswm.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>

// A press the compositor sent, with its modifiers then (held, latched and locked).
struct CompositorPress {
    uint32_t key;
    uint32_t modifiers;
};

// SDL repeats the key pressed last from a timer of its own, which only its sight of the key's
// release stops. When the window with the keyboard focus goes (every F1 rebuild), SDL 2.26
// ignores the compositor's focus loss, which names a surface it no longer has, and a release
// that comes before the next window has the focus reaches no window: SDL then repeats a key that
// is up, and each of its presses of F1 would rebuild the window again. The compositor's own
// keyboard tells its presses from SDL's: a press counts when the compositor sent one that SDL has
// not yet reported, and a repeat while the key pressed last is down. Each press that counts
// names the compositor's code of SDL's scancode, by which the keys held when a window gets the
// focus are read from the compositor's list (SDL's own state has let go of them), and the
// compositor's modifiers at the press, which tell Alt from AltGr where SDL names both its Alt.
struct CompositorKeyboard {
    wl_display* display;
    wl_event_queue* queue;
    wl_registry* registry;
    wl_seat* seat;
    wl_keyboard* keyboard;
    uint32_t lastPressedKey; // the compositor's code of the key pressed last
    bool lastPressedKeyDown;
    uint32_t modifiers;                          // its modifiers of the moment
    std::vector<uint32_t> heldKeys;              // the compositor's codes of the keys held
    std::deque<CompositorPress> pressesNotTaken; // presses it sent that SDL has not reported
    uint32_t keyOfScancode[SDL_NUM_SCANCODES];   // by SDL scancode: the compositor's code, or 0
};
static CompositorKeyboard compositorKeyboard;

static void KeyboardKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }

// The keys held as the focus comes are the compositor's list; presses before it are gone.
static void KeyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array* keys) {
    CompositorKeyboard& board = compositorKeyboard;
    const auto* held = static_cast<const uint32_t*>(keys->data);
    const uint32_t* end = held + keys->size / sizeof(uint32_t);
    board.lastPressedKeyDown = std::find(held, end, board.lastPressedKey) != end;
    board.heldKeys.assign(held, end);
    board.pressesNotTaken.clear();
}

static void KeyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}

static void KeyboardKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    CompositorKeyboard& board = compositorKeyboard;
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) {
        board.lastPressedKey = key;
        board.lastPressedKeyDown = true;
        board.heldKeys.push_back(key);
        board.pressesNotTaken.push_back({key, board.modifiers});
    } else {
        EraseFirst(board.heldKeys, key);
        if (key == board.lastPressedKey) board.lastPressedKeyDown = false;
    }
}

static void KeyboardModifiers(void*, wl_keyboard*, uint32_t, uint32_t held, uint32_t latched,
                              uint32_t locked, uint32_t) {
    compositorKeyboard.modifiers = held | latched | locked;
}

static void KeyboardRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}

static const wl_keyboard_listener keyboardListener = {KeyboardKeymap,    KeyboardEnter,
                                                      KeyboardLeave,     KeyboardKey,
                                                      KeyboardModifiers, KeyboardRepeatInfo};

// A seat's keyboard comes and goes (a virtual keyboard's does with its program); one that went
// holds no key, but the presses it sent are still SDL's to report: a virtual keyboard's last tap
// comes at once with its end.
static void SeatCapabilities(void*, wl_seat* seat, uint32_t capabilities) {
    CompositorKeyboard& board = compositorKeyboard;
    bool hasKeyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (hasKeyboard && !board.keyboard) {
        board.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(board.keyboard, &keyboardListener, nullptr);
    } else if (!hasKeyboard && board.keyboard) {
        wl_keyboard_destroy(board.keyboard);
        board.keyboard = nullptr;
        board.lastPressedKeyDown = false;
        board.modifiers = 0;
        board.heldKeys.clear();
    }
}

static void SeatName(void*, wl_seat*, const char*) {}

static const wl_seat_listener seatListener = {SeatCapabilities, SeatName};

// The first seat the compositor lists, at version 1: the keyboard's events are all there is.
static void RegistryGlobal(void*, wl_registry* registry, uint32_t name, const char* interface,
                           uint32_t) {
    CompositorKeyboard& board = compositorKeyboard;
    if (board.seat || std::strcmp(interface, wl_seat_interface.name) != 0) return;
    board.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    wl_seat_add_listener(board.seat, &seatListener, nullptr);
}

static void RegistryGlobalRemove(void*, wl_registry*, uint32_t) {}

static const wl_registry_listener registryListener = {RegistryGlobal, RegistryGlobalRemove};

void FollowCompositorKeyboard(SDL_Window* sdlWindow) {
    CompositorKeyboard& board = compositorKeyboard;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (board.queue || !SDL_GetWindowWMInfo(sdlWindow, &info) ||
        info.subsystem != SDL_SYSWM_WAYLAND)
        return;
    board.display = info.info.wl.display;
    board.queue = wl_display_create_queue(board.display);
    // The registry, and the seat and keyboard made through it, send their events to the queue.
    auto* display = static_cast<wl_display*>(wl_proxy_create_wrapper(board.display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(display), board.queue);
    board.registry = wl_display_get_registry(display);
    wl_proxy_wrapper_destroy(display);
    wl_registry_add_listener(board.registry, &registryListener, nullptr);
    // The first round trip lists the seat, the second its keyboard.
    wl_display_roundtrip_queue(board.display, board.queue);
    wl_display_roundtrip_queue(board.display, board.queue);
}

void StopFollowingCompositorKeyboard() {
    CompositorKeyboard& board = compositorKeyboard;
    if (!board.queue) return;
    if (board.keyboard) wl_keyboard_destroy(board.keyboard);
    if (board.seat) wl_seat_destroy(board.seat);
    wl_registry_destroy(board.registry);
    wl_event_queue_destroy(board.queue);
    board = {};
}

void TakeCompositorKeyboardEvents() {
    CompositorKeyboard& board = compositorKeyboard;
    if (board.queue) wl_display_dispatch_queue_pending(board.display, board.queue);
}

bool IsCompositorKeyPress(const SDL_KeyboardEvent& key, unsigned& modifiers) {
    CompositorKeyboard& board = compositorKeyboard;
    modifiers = board.modifiers;
    if (!board.queue) return true;
    if (!board.pressesNotTaken.empty()) {
        const CompositorPress& press = board.pressesNotTaken.front();
        board.keyOfScancode[key.keysym.scancode] = press.key;
        modifiers = press.modifiers;
        board.pressesNotTaken.pop_front();
        return true;
    }
    return key.repeat != 0 && board.lastPressedKeyDown;
}

// A release outlives the window it was made in and goes to the display window of the moment.
static WsWindow* ReleaseTargetWindow(const SDL_KeyboardEvent& key) {
    WsWindow* window = key.windowID != 0 ? WindowOfSdlId(key.windowID) : nullptr;
    return window ? window : DisplayWindow();
}

// SDL lets go of every key it holds when a window loses the focus or goes, and reports the loss
// right after those releases, within the same pass over the compositor's events: a release with
// only releases and then a focus loss queued behind it may be one of them.
static bool QueuedBeforeFocusLoss() {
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

// The compositor sends the key's own release just before a focus loss too: a virtual keyboard's
// last release comes at once with the focus loss and the keyboard's end (every wtype's end). So
// such a release is SDL's only while the compositor holds the key; without the compositor's
// keyboard, every one is.
static bool ReleasedForFocusLoss(const SDL_KeyboardEvent& key) {
    if (!QueuedBeforeFocusLoss()) return false;
    const CompositorKeyboard& board = compositorKeyboard;
    uint32_t compositorKey = board.keyOfScancode[key.keysym.scancode];
    if (!board.queue || compositorKey == 0) return true;
    const std::vector<uint32_t>& held = board.heldKeys;
    return std::find(held.begin(), held.end(), compositorKey) != held.end();
}

void QueueWaylandKeyRelease(const SDL_KeyboardEvent& key) {
    if (ReleasedForFocusLoss(key)) return;
    WsWindow* window = ReleaseTargetWindow(key);
    KeyMessage release = {};
    if (window && RecordKeyRelease(key.keysym.scancode, release))
        QueueKeyMessage(window, release, (key.keysym.mod & KMOD_ALT) != 0);
}

// Whether the keyboard holds the key: the compositor's list says so for a key whose press it
// sent, SDL's state for any other.
static bool KeyboardHoldsScancode(PhysicalKey key, uint32_t) {
    const CompositorKeyboard& board = compositorKeyboard;
    if (board.queue && key < SDL_NUM_SCANCODES && board.keyOfScancode[key] != 0) {
        const std::vector<uint32_t>& held = board.heldKeys;
        return std::find(held.begin(), held.end(), board.keyOfScancode[key]) != held.end();
    }
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    return static_cast<int>(key) < count && state[key] != 0;
}

void ReleaseWaylandKeysLetGo(WsWindow* window) {
    if (window) QueueReleasesOfKeysLetGo(window, KeyboardHoldsScancode);
}
