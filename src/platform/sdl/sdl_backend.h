// The SDL backend's own declarations: the structs behind the layer's handles, the state its
// files share, and the functions they call of each other.
#pragma once

#include "platform/key_record.h"
#include "platform/window_system.h"

#include <SDL.h>
#include <sys/types.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

// The display window's device context: the window's own (there is one per window), so it only
// has to name its window.
struct WsDeviceContext {
    WsWindow* window;
};

// A display window. The native SDL window is made only when the surface format is chosen, since
// SDL fixes the X visual when it creates the window; its ID is 0 until then.
struct WsWindow {
    std::string className;
    std::string title;
    bool popup;
    int32_t x, y, width, height;
    WindowProcedureFunction procedure;
    SystemCursor cursor;
    WsDeviceContext deviceContext;
    SDL_Window* sdlWindow;
    uint32_t sdlWindowId;
    int surfaceFormat;
    bool minimised;
    bool maximised;
    bool guarded;
};

struct WsRenderContext {
    SDL_GLContext context;
};

struct WsInstance {
    int unused;
};

// Removes the first element equal to value, if there is one.
template <typename T>
void EraseFirst(std::vector<T>& elements, const T& value) {
    auto found = std::find(elements.begin(), elements.end(), value);
    if (found != elements.end()) elements.erase(found);
}

// Video (sdl_video.cpp): SDL's video started once, on a driver that reaches a screen: X11's, or
// Wayland's (videoOnWayland), where the display mode, boxes and keys take paths of their own.
bool InitVideo();
extern bool videoReady;
extern bool videoOnWayland;
// Ends SDL's video for good: from then on the viewer runs as where no display could be opened.
void GiveUpVideo();
// SDL's connection to the X server, learnt the first time it is asked for; null without SDL's
// X11 video (on Wayland, say). sdlXConnection holds it once learnt, and is null until then.
struct _XDisplay* SdlConnection();
extern struct _XDisplay* sdlXConnection;

// The registry (sdl_registry.cpp): every live window, oldest first, the one with the focus, and
// the messages taken from SDL and not yet polled.
extern std::vector<WsWindow*> liveWindows;
extern WsWindow* keyboardFocus;
extern std::deque<WindowMessage> pendingMessages;
WsWindow* LiveWindow(WindowHandle window);
WsWindow* WindowOfDeviceContext(DeviceContextHandle deviceContext);
WsWindow* WindowOfSdlId(uint32_t sdlWindowId);
// The display window: the newest window that exists.
WsWindow* DisplayWindow();
// The live window behind an X window, or the display window when that one is gone (or is none of
// ours).
WsWindow* XEventTargetWindow(unsigned long xWindow);
// The X display and window behind an SDL window; false when it is not an X11 window.
bool GetX11Window(SDL_Window* sdlWindow, struct _XDisplay*& display, unsigned long& xWindow);
void QueueMessage(WsWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Whether a message is a key's release (MessageKeyUp or MessageSysKeyUp): a release outlives the
// window it was queued for and goes to the display window of the moment.
bool IsKeyRelease(uint32_t message);
// Takes a window that is being destroyed out of the registry, with the messages queued for it
// but for key releases.
void UnregisterLiveWindow(WsWindow* window);

// Windows (sdl_window.cpp): creates the native window of a recorded one, on the surface
// attributes set last.
bool CreateNativeWindow(WsWindow* window);

// Display modes (sdl_modes.cpp): whether the next popup window covers a switched display, and on
// Wayland the mode SDL's fullscreen window takes.
extern SDL_DisplayMode pendingDisplayMode;
extern bool displayModePending;

// Outputs (sdl_outputs.cpp): the primary output through XRandR, on SDL's own connection.
// Reads the primary output for a fullscreen switch: true when it offers a mode of exactly the
// size asked for, whose switch is then pending unless the output shows that mode already.
bool ReadPrimaryForSwitch(const DisplayModeRequest& mode);
// Makes the pending switch; false when the server refused it, with what it changed undone. The
// display window over the switched output is then a borderless one, marked fullscreen.
bool SwitchPrimaryOutput();
// Puts back the output that SwitchPrimaryOutput switched, if it did, and the screen's size.
void RestoreSwitchedOutput();
// The least screen that holds every lit CRTC of the list with the switched one (found by its ID)
// in a mode of modeWidth by modeHeight, its sides swapped where the CRTC is turned by a quarter.
struct SavedCrtc;
void ScreenHoldingSwitch(const std::vector<SavedCrtc>& crtcs, const SavedCrtc& switched,
                         int modeWidth, int modeHeight, int& width, int& height);
// Where a window's native window is made: a fullscreen one at the corner of the output to switch,
// any other at its recorded position counted from the primary output's corner.
SDL_Point NativeWindowPosition(const WsWindow* window, bool fullscreen);
// Moves a message box to the middle of the primary output (the output at the origin where none is
// set) unless its centre is on it already; the box watch calls it on its own connection.
void CentreOnPrimaryOutput(struct _XDisplay* display, unsigned long box);

// The display-mode guardian (sdl_guardian.cpp), a process that puts the desktop mode back if
// the program dies while the display is switched: started when the mode is chosen, awaited
// before the switch, released once the mode is restored.
void StartModeGuardian();
void AwaitModeGuardian();
void ReleaseModeGuardian();

// Message boxes (sdl_messagebox.cpp): once SDL has set its handlers of SIGTERM and SIGINT, sets
// handlers in front of them that also take a shown box down; before SDL's video stops, puts SDL's
// back, which SDL then takes away.
void TakeBoxesDownOnQuitSignals();
void LeaveQuitSignalsToSdl();

// Fonts (sdl_font.cpp): fontconfig's configuration loaded on a thread of its own, started once;
// awaited before a message box forks and before the font is built.
void StartFontConfigurationLoad();
void AwaitFontConfigurationLoad();

// The box watch (sdl_boxwatch.cpp): on a connection of its own to the X display named (DISPLAY's
// for nullptr), waits for the window that the process boxProcess makes with the caption, gives it
// the display window's class and, once it shows, the keyboard focus; no other window is touched.
// Returns that window, 0 when none came in time; ends as soon as the box's process has ended.
unsigned long WatchForBox(const char* displayName, const char* caption, pid_t boxProcess);

// The key table (sdl_key_table.cpp): the virtual-key code of a key as SDL reports it, 0 for none.
uint32_t VirtualKeyOf(const SDL_Keysym& keysym);

// X errors (sdl_xerrors.cpp): a trap for the errors of the calls between Begin and End, which
// otherwise end the process; End is false when one was trapped. The window, when there is one,
// names the connection whose errors are waited for. Traps nest: an inner one's errors are its
// own, and each End puts back the handler its Begin found.
void BeginXErrorTrap();
bool EndXErrorTrap(SDL_Window* sdlWindow);
// The X server gone (sdl_xerrors.cpp): whether it has hung up on SDL's connection once learnt
// (sdlXConnection), told without reading from it or calling SDL, so that a fork handler may ask;
// and the end that Xlib gives the program on a lost connection, brought about at once.
bool XConnectionLost();
void EndOnLostXConnection();

// Events (sdl_events.cpp): the rules that turn one SDL event into messages.
void QueueEventMessages(const SDL_Event& event);

// The keys (sdl_keys.cpp): what the event rules keep of the keyboard from one event to the next,
// beside the record of held keys (platform/key_record.h), which holds each key by its X keycode.
// Presses and releases are the X server's own key events: SDL's key events stand only for the key
// code SDL gives the X press right before them (SDL wipes its own record of held keys when a
// window loses the focus or goes, and then reports the real release of a key it thinks up as no
// change at all).
struct KeyboardRecord {
    int lastXKeyEvent;       // KeyPress when the event before was the X press
    unsigned lastXKeycode;   // and its keycode
    unsigned lastXState;     // and its modifier state
    bool releasePending;     // an X release seen, not yet told from an auto-repeat
    unsigned releaseKeycode; // its keycode, time, window and Alt state
    unsigned long releaseTime;
    unsigned long releaseXWindow;
    bool releaseAltHeld;
};
extern KeyboardRecord keyboardRecord;

// Fills a bit per X keycode of the keys held now, as XQueryKeymap does; false when the keyboard
// cannot be read. The rules read it when a window is made and when a window gets the focus.
using HeldKeycodeReader = bool (*)(char heldKeycodes[32]);
extern HeldKeycodeReader readHeldKeycodes;
// Takes an X key event (press or release) as SDL reports it, before SDL's key event.
void TakeXKeyEvent(const union _XEvent& event);
// Queues the messages of SDL's key press that follows the X press of keycode, whose modifier
// state was xState; on Wayland, of the key of that SDL scancode, under the compositor's
// modifiers, whose first eight are X's modifiers with X's bits in every keymap (xkb's).
void QueueKeyPress(const SDL_KeyboardEvent& key, unsigned keycode, unsigned xState);
// Releases, with messages to the window, the keys the program holds that the keyboard does not.
void ReleaseKeysLetGo(WsWindow* window);
// Queues a key message of the record's for the window.
void QueueKeyMessage(WsWindow* window, const KeyMessage& key, bool altHeld);
// Releases, with messages to the window, the keys the record holds that keyboardHolds says are up.
void QueueReleasesOfKeysLetGo(WsWindow* window, KeyboardHoldsKey keyboardHolds);
// The keys on Wayland (sdl_wayland_keys.cpp), held by SDL scancode (QueueKeyPress takes their
// presses): SDL's release of a key, and the keys the program holds that the keyboard does not
// (by the compositor's list, or SDL's state), released with messages.
void QueueWaylandKeyRelease(const SDL_KeyboardEvent& key);
void ReleaseWaylandKeysLetGo(WsWindow* window);
// The compositor's keyboard, followed from the first window on (a Wayland window's display), to
// its end with the video: its events, taken after every event SDL gives (which SDL has read for
// it), and whether SDL's press stands for the keyboard's own press or repeat, with the
// compositor's modifiers at that press.
void FollowCompositorKeyboard(SDL_Window* sdlWindow);
void StopFollowingCompositorKeyboard();
void TakeCompositorKeyboardEvents();
bool IsCompositorKeyPress(const SDL_KeyboardEvent& key, unsigned& modifiers);
// Hands out an X release that no auto-repeat press followed (the event queue ran dry after it).
void SettlePendingRelease();
