// The SDL backend's event rules: constructed SDL events, turned into the program's window
// messages, for two recorded windows (an old one and the newest, the display window).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_record.h"
#include "platform/sdl/sdl_backend.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <deque>
#include <map>

namespace {

constexpr uint32_t oldWindowId = 7;
constexpr uint32_t displayWindowId = 8;
constexpr uint32_t goneWindowId = 9;

// Win32 key-message lParam values: a first press, a repeat, a release, each with or without Alt.
constexpr intptr_t altBit = intptr_t(1) << 29;
constexpr intptr_t firstPress = 1;
constexpr intptr_t repeatPress = 1 | (intptr_t(1) << 30);
constexpr intptr_t release = 1 | (intptr_t(1) << 30) | (intptr_t(1) << 31);

constexpr uintptr_t inactive = 0, active = 1, minimisedFlag = uintptr_t(1) << 16;
constexpr uintptr_t sizeRestored = 0, sizeMinimised = 1, sizeMaximised = 2;

intptr_t Size(int width, int height) { return (height << 16) | width; }

using Events = std::vector<SDL_Event>;

// The X keycode the tests give a key: one of the X range of its own, handed out as keys are first
// used (SDL's key map is empty while its video has not started).
unsigned XKeycodeOf(SDL_Keycode sym) {
    static std::map<SDL_Keycode, unsigned> keycodes;
    auto found = keycodes.find(sym);
    if (found != keycodes.end()) return found->second;
    unsigned keycode = 8 + static_cast<unsigned>(keycodes.size());
    keycodes[sym] = keycode;
    return keycode;
}

// An X event as SDL reports it (an SDL_SYSWMEVENT); the messages the events point to live as long
// as the test program.
SDL_Event SysWmEvent(const XEvent& xEvent) {
    static std::deque<SDL_SysWMmsg> messages;
    messages.emplace_back();
    SDL_SysWMmsg& message = messages.back();
    message.subsystem = SDL_SYSWM_X11;
    message.msg.x11.event = xEvent;
    SDL_Event event = {};
    event.syswm.type = SDL_SYSWMEVENT;
    event.syswm.msg = &message;
    return event;
}

// The X modifier state of SDL's modifiers on the server the tests stand for: Alt on Mod1 and, as
// on a German or French layout, AltGr (ISO_Level3_Shift, which SDL counts as its right Alt) on
// Mod5.
unsigned XStateOf(uint16_t mod) {
    const struct {
        uint16_t mod;
        unsigned xMask;
    } masks[] = {{KMOD_SHIFT, ShiftMask}, {KMOD_CAPS, LockMask}, {KMOD_CTRL, ControlMask},
                 {KMOD_LALT, Mod1Mask},   {KMOD_NUM, Mod2Mask},  {KMOD_GUI, Mod4Mask},
                 {KMOD_RALT, Mod5Mask}};
    unsigned state = 0;
    for (const auto& mask : masks)
        if (mod & mask.mod) state |= mask.xMask;
    return state;
}

// The X key event SDL reports before the key event it makes of it, with the X state of its
// modifiers (or the one given). Each comes 10 ms after the one before, or at the same moment.
SDL_Event XKeyEvent(int type, SDL_Keycode sym, uint16_t mod = KMOD_NONE, bool sameMoment = false,
                    int xState = -1) {
    static unsigned long time = 1000;
    XEvent xEvent = {};
    xEvent.xkey.type = type;
    xEvent.xkey.keycode = XKeycodeOf(sym);
    xEvent.xkey.state = xState < 0 ? XStateOf(mod) : static_cast<unsigned>(xState);
    xEvent.xkey.time = sameMoment ? time : (time += 10);
    return SysWmEvent(xEvent);
}

SDL_Event KeyEvent(uint32_t type, SDL_Keycode sym, uint32_t windowId, uint16_t mod, bool repeat) {
    SDL_Event event = {};
    event.key.type = type;
    event.key.windowID = windowId;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = sym;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    event.key.keysym.mod = mod;
    return event;
}

// Keys as the keyboard gives them: each SDL key event right after its X key event.
Events Press(SDL_Keycode sym, uint16_t mod = KMOD_NONE, uint32_t windowId = displayWindowId) {
    return {XKeyEvent(KeyPress, sym, mod), KeyEvent(SDL_KEYDOWN, sym, windowId, mod, false)};
}
// A press on a US layout, whose right Alt (Alt_R) is Alt, on Mod1.
Events PressWithUsRightAlt(SDL_Keycode sym) {
    return {XKeyEvent(KeyPress, sym, KMOD_RALT, false, Mod1Mask),
            KeyEvent(SDL_KEYDOWN, sym, displayWindowId, KMOD_RALT, false)};
}
Events Repeat(SDL_Keycode sym, uint16_t mod = KMOD_NONE) {
    return {XKeyEvent(KeyPress, sym, mod), KeyEvent(SDL_KEYDOWN, sym, displayWindowId, mod, true)};
}
// A press whose X event comes at the same moment as the X event before it.
Events PressAtTheSameMoment(SDL_Keycode sym) {
    return {XKeyEvent(KeyPress, sym, KMOD_NONE, true),
            KeyEvent(SDL_KEYDOWN, sym, displayWindowId, KMOD_NONE, false)};
}
Events Release(SDL_Keycode sym, uint16_t mod = KMOD_NONE, uint32_t windowId = displayWindowId) {
    return {XKeyEvent(KeyRelease, sym, mod), KeyEvent(SDL_KEYUP, sym, windowId, mod, false)};
}
// X's auto-repeat: a release and a press at the same moment, of which SDL reports only the press.
Events AutoRepeat(SDL_Keycode sym) {
    return {XKeyEvent(KeyRelease, sym), XKeyEvent(KeyPress, sym, KMOD_NONE, true),
            KeyEvent(SDL_KEYDOWN, sym, displayWindowId, KMOD_NONE, true)};
}
// Key events SDL makes up with no X event behind them: the releases of its keyboard reset when a
// window loses the focus or is destroyed, the presses of the modifiers it finds held at focus-in.
Events MadeUpRelease(SDL_Keycode sym, uint32_t windowId = displayWindowId) {
    return {KeyEvent(SDL_KEYUP, sym, windowId, KMOD_NONE, false)};
}
Events MadeUpPress(SDL_Keycode sym) {
    return {KeyEvent(SDL_KEYDOWN, sym, displayWindowId, KMOD_NONE, false)};
}
// The keyboard's release of a key that SDL's record already had up after such a reset: SDL
// reports the X event and makes no key event of it.
Events ReleaseSdlHadUp(SDL_Keycode sym) { return {XKeyEvent(KeyRelease, sym)}; }

// The X server's focus-in, as SDL reports it; mode NotifyUngrab ends a window manager's keyboard
// grab, after which SDL makes no focus event.
Events XFocusIn(int mode) {
    XEvent xEvent = {};
    xEvent.xfocus.type = FocusIn;
    xEvent.xfocus.mode = mode;
    return {SysWmEvent(xEvent)};
}

Events WindowEvent(SDL_WindowEventID what, int32_t data1 = 0, int32_t data2 = 0,
                   uint32_t windowId = displayWindowId) {
    SDL_Event event = {};
    event.window.type = SDL_WINDOWEVENT;
    event.window.windowID = windowId;
    event.window.event = what;
    event.window.data1 = data1;
    event.window.data2 = data2;
    return {event};
}

Events Quit() {
    SDL_Event event = {};
    event.type = SDL_QUIT;
    return {event};
}

// A message as the test expects it: the window by name ("old" or "display").
struct Message {
    std::string window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

bool operator==(const Message& a, const Message& b) {
    return a.window == b.window && a.message == b.message && a.wParam == b.wParam &&
           a.lParam == b.lParam;
}

std::ostream& operator<<(std::ostream& out, const Message& m) {
    return out << "{" << m.window << ", 0x" << std::hex << m.message << ", " << std::dec << m.wParam
               << ", 0x" << std::hex << m.lParam << std::dec << "}";
}

// The keys the keyboard holds when a window gets the focus back, as the rules read it.
std::vector<SDL_Keycode> keyboardHolds;

bool ReadTestKeyboard(char heldKeycodes[32]) {
    for (SDL_Keycode sym : keyboardHolds) {
        unsigned keycode = XKeycodeOf(sym);
        heldKeycodes[keycode / 8] =
            static_cast<char>(heldKeycodes[keycode / 8] | 1 << (keycode % 8));
    }
    return true;
}

struct EventCase {
    const char* what;
    std::vector<Events> events;
    std::vector<Message> expected;
    std::vector<SDL_Keycode> keyboardHoldsAtFocusIn = {};
};

const EventCase eventCases[] = {
    {"a key press and its release",
     {Press(SDLK_LEFT), Release(SDLK_LEFT)},
     {{"display", MessageKeyDown, KeyLeft, firstPress},
      {"display", MessageKeyUp, KeyLeft, release}}},
    {"auto-repeat says the key was down",
     {Press(SDLK_F1), Repeat(SDLK_F1)},
     {{"display", MessageKeyDown, KeyF1, firstPress},
      {"display", MessageKeyDown, KeyF1, repeatPress}}},
    {"a letter with Alt is a system key, and so is its release",
     {Press(SDLK_x, KMOD_LALT), Release(SDLK_x, KMOD_LALT)},
     {{"display", MessageSysKeyDown, KeyX, firstPress | altBit},
      {"display", MessageSysKeyUp, KeyX, release | altBit}}},
    {"Alt on its own is a system key",
     {Press(SDLK_LALT, KMOD_LALT)},
     {{"display", MessageSysKeyDown, KeyAlt, firstPress | altBit}}},
    {"Ctrl+Alt keys are plain keys",
     {Press(SDLK_q, KMOD_LALT | KMOD_LCTRL)},
     {{"display", MessageKeyDown, KeyQ, firstPress | altBit}}},
    {"AltGr's keys are plain keys, though SDL counts AltGr as its right Alt",
     {Press(SDLK_RALT, KMOD_RALT), Press(SDLK_RIGHT, KMOD_RALT), Press(SDLK_z, KMOD_RALT),
      Release(SDLK_RIGHT, KMOD_RALT), Release(SDLK_z, KMOD_RALT)},
     {{"display", MessageSysKeyDown, KeyAlt, firstPress | altBit},
      {"display", MessageKeyDown, KeyRight, firstPress},
      {"display", MessageKeyDown, KeyZ, firstPress},
      {"display", MessageKeyUp, KeyRight, release},
      {"display", MessageKeyUp, KeyZ, release}}},
    {"a US layout's right Alt is Alt: its keys are system keys",
     {PressWithUsRightAlt(SDLK_RIGHT)},
     {{"display", MessageSysKeyDown, KeyRight, firstPress | altBit}}},
    {"F10 is a system key without Alt",
     {Press(SDLK_F10), Release(SDLK_F10)},
     {{"display", MessageSysKeyDown, KeyF10, firstPress},
      {"display", MessageSysKeyUp, KeyF10, release}}},
    {"a key pressed alone and released with Alt held is released the plain way",
     {Press(SDLK_g), Release(SDLK_g, KMOD_LALT)},
     {{"display", MessageKeyDown, KeyG, firstPress},
      {"display", MessageKeyUp, KeyG, release | altBit}}},
    {"a key of the old window goes to the old window",
     {Press(SDLK_z, KMOD_NONE, oldWindowId)},
     {{"old", MessageKeyDown, KeyZ, firstPress}}},
    {"a release for a destroyed window goes to the display window; a press is dropped",
     {Press(SDLK_a, KMOD_NONE, goneWindowId), Press(SDLK_z, KMOD_NONE, oldWindowId),
      Release(SDLK_a, KMOD_NONE, goneWindowId), Release(SDLK_z, KMOD_NONE, goneWindowId)},
     {{"old", MessageKeyDown, KeyZ, firstPress}, {"display", MessageKeyUp, KeyZ, release}}},
    {"keys that name no window (ID 0) go to the display window",
     {Press(SDLK_ESCAPE, KMOD_NONE, 0), Release(SDLK_ESCAPE, KMOD_NONE, 0)},
     {{"display", MessageKeyDown, KeyEscape, firstPress},
      {"display", MessageKeyUp, KeyEscape, release}}},
    {"a key without a virtual-key code makes no message",
     {Press(SDLK_F13), Release(SDLK_AUDIOPLAY)},
     {}},
    {"minimise, then restore",
     {WindowEvent(SDL_WINDOWEVENT_MINIMIZED), WindowEvent(SDL_WINDOWEVENT_RESTORED)},
     {{"display", MessageActivate, inactive | minimisedFlag, 0},
      {"display", MessageSize, sizeMinimised, Size(0, 0)},
      {"display", MessageSize, sizeRestored, Size(1024, 768)},
      {"display", MessageActivate, active, 0}}},
    {"focus lost while minimised keeps the minimised flag",
     {WindowEvent(SDL_WINDOWEVENT_MINIMIZED), WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST)},
     {{"display", MessageActivate, inactive | minimisedFlag, 0},
      {"display", MessageSize, sizeMinimised, Size(0, 0)},
      {"display", MessageActivate, inactive | minimisedFlag, 0}}},
    {"a restore that follows no minimise says nothing",
     {WindowEvent(SDL_WINDOWEVENT_RESTORED)},
     {}},
    {"focus in and out",
     {WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST)},
     {{"display", MessageActivate, active, 0}, {"display", MessageActivate, inactive, 0}}},
    {"a size change, then one while maximised; a restore then brings the new size",
     {WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480), WindowEvent(SDL_WINDOWEVENT_MAXIMIZED),
      WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 1280, 1000), WindowEvent(SDL_WINDOWEVENT_MINIMIZED),
      WindowEvent(SDL_WINDOWEVENT_RESTORED)},
     {{"display", MessageSize, sizeRestored, Size(640, 480)},
      {"display", MessageSize, sizeMaximised, Size(1280, 1000)},
      {"display", MessageActivate, inactive | minimisedFlag, 0},
      {"display", MessageSize, sizeMinimised, Size(0, 0)},
      {"display", MessageSize, sizeRestored, Size(1280, 1000)},
      {"display", MessageActivate, active, 0}}},
    {"the close button", {WindowEvent(SDL_WINDOWEVENT_CLOSE)}, {{"display", MessageClose, 0, 0}}},
    {"window events of a window that is gone are dropped",
     {WindowEvent(SDL_WINDOWEVENT_CLOSE, 0, 0, goneWindowId),
      WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, 0, 0, 0)},
     {}},
    {"SIGINT and SIGTERM (SDL_QUIT) close the display window",
     {Quit()},
     {{"display", MessageClose, 0, 0}}},
    {"X's auto-repeat is a repeated press",
     {Press(SDLK_RIGHT), AutoRepeat(SDLK_RIGHT)},
     {{"display", MessageKeyDown, KeyRight, firstPress},
      {"display", MessageKeyDown, KeyRight, repeatPress}}},
    {"SDL's releases at focus-out are not passed on: the key stays held",
     {Press(SDLK_RIGHT), Press(SDLK_z), MadeUpRelease(SDLK_RIGHT), MadeUpRelease(SDLK_z),
      WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST)},
     {{"display", MessageKeyDown, KeyRight, firstPress},
      {"display", MessageKeyDown, KeyZ, firstPress},
      {"display", MessageActivate, inactive, 0}}},
    {"minimised with a key held: the key stays held",
     {Press(SDLK_ESCAPE), WindowEvent(SDL_WINDOWEVENT_MINIMIZED), MadeUpRelease(SDLK_ESCAPE),
      WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST)},
     {{"display", MessageKeyDown, KeyEscape, firstPress},
      {"display", MessageActivate, inactive | minimisedFlag, 0},
      {"display", MessageSize, sizeMinimised, Size(0, 0)},
      {"display", MessageActivate, inactive | minimisedFlag, 0}}},
    {"SDL's releases when a window is destroyed are not passed on",
     {Press(SDLK_LEFT, KMOD_NONE, oldWindowId), MadeUpRelease(SDLK_LEFT, oldWindowId)},
     {{"old", MessageKeyDown, KeyLeft, firstPress}}},
    {"keys let go while the window had no focus are released when it gets the focus back",
     {Press(SDLK_RIGHT), Press(SDLK_x, KMOD_LALT), MadeUpRelease(SDLK_RIGHT), MadeUpRelease(SDLK_x),
      WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST), WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)},
     {{"display", MessageKeyDown, KeyRight, firstPress},
      {"display", MessageSysKeyDown, KeyX, firstPress | altBit},
      {"display", MessageActivate, inactive, 0},
      {"display", MessageSysKeyUp, KeyX, release},
      {"display", MessageKeyUp, KeyRight, release},
      {"display", MessageActivate, active, 0}}},
    {"keys still held on the keyboard at focus-in stay held",
     {Press(SDLK_RIGHT), MadeUpRelease(SDLK_RIGHT), WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST),
      WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)},
     {{"display", MessageKeyDown, KeyRight, firstPress},
      {"display", MessageActivate, inactive, 0},
      {"display", MessageActivate, active, 0}},
     {SDLK_RIGHT}},
    {"a key released on the keyboard is not released again at focus-in",
     {Press(SDLK_UP), Release(SDLK_UP), WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)},
     {{"display", MessageKeyDown, KeyUp, firstPress},
      {"display", MessageKeyUp, KeyUp, release},
      {"display", MessageActivate, active, 0}}},
    {"held across a rebuild: the release that SDL reports as no change releases the key",
     {Press(SDLK_RIGHT, KMOD_NONE, oldWindowId), MadeUpRelease(SDLK_RIGHT, oldWindowId),
      ReleaseSdlHadUp(SDLK_RIGHT)},
     {{"old", MessageKeyDown, KeyRight, firstPress}, {"display", MessageKeyUp, KeyRight, release}}},
    {"held across a focus change with typing elsewhere, let go once back",
     {Press(SDLK_RIGHT), MadeUpRelease(SDLK_RIGHT), WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST),
      WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), ReleaseSdlHadUp(SDLK_RIGHT)},
     {{"display", MessageKeyDown, KeyRight, firstPress},
      {"display", MessageActivate, inactive, 0},
      {"display", MessageActivate, active, 0},
      {"display", MessageKeyUp, KeyRight, release}},
     {SDLK_RIGHT}},
    {"held across minimise and restore, let go once restored",
     {Press(SDLK_LEFT), WindowEvent(SDL_WINDOWEVENT_MINIMIZED), MadeUpRelease(SDLK_LEFT),
      WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST), WindowEvent(SDL_WINDOWEVENT_RESTORED),
      WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), ReleaseSdlHadUp(SDLK_LEFT)},
     {{"display", MessageKeyDown, KeyLeft, firstPress},
      {"display", MessageActivate, inactive | minimisedFlag, 0},
      {"display", MessageSize, sizeMinimised, Size(0, 0)},
      {"display", MessageActivate, inactive | minimisedFlag, 0},
      {"display", MessageSize, sizeRestored, Size(1024, 768)},
      {"display", MessageActivate, active, 0},
      {"display", MessageActivate, active, 0},
      {"display", MessageKeyUp, KeyLeft, release}},
     {SDLK_LEFT}},
    {"keys let go during a window manager's keyboard grab are released when it ends",
     {Press(SDLK_RIGHT), Press(SDLK_z), XFocusIn(NotifyUngrab), Release(SDLK_z)},
     {{"display", MessageKeyDown, KeyRight, firstPress},
      {"display", MessageKeyDown, KeyZ, firstPress},
      {"display", MessageKeyUp, KeyRight, release},
      {"display", MessageKeyUp, KeyZ, release}},
     {SDLK_z}},
    {"a release and another key's press at the same moment are a release and a press",
     {Press(SDLK_RIGHT), ReleaseSdlHadUp(SDLK_RIGHT), PressAtTheSameMoment(SDLK_z)},
     {{"display", MessageKeyDown, KeyRight, firstPress},
      {"display", MessageKeyUp, KeyRight, release},
      {"display", MessageKeyDown, KeyZ, firstPress}}},
    {"held across a rebuild, let go as another key goes down at the same moment",
     {Press(SDLK_RIGHT, KMOD_NONE, oldWindowId), MadeUpRelease(SDLK_RIGHT, oldWindowId),
      ReleaseSdlHadUp(SDLK_RIGHT), PressAtTheSameMoment(SDLK_z)},
     {{"old", MessageKeyDown, KeyRight, firstPress},
      {"display", MessageKeyUp, KeyRight, release},
      {"display", MessageKeyDown, KeyZ, firstPress}}},
    {"a release and a press at different moments are not an auto-repeat",
     {Press(SDLK_UP), Release(SDLK_UP), Press(SDLK_UP)},
     {{"display", MessageKeyDown, KeyUp, firstPress},
      {"display", MessageKeyUp, KeyUp, release},
      {"display", MessageKeyDown, KeyUp, firstPress}}},
    {"a key held elsewhere before the focus came is not made up as a press",
     {WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), ReleaseSdlHadUp(SDLK_ESCAPE)},
     {{"display", MessageActivate, active, 0}},
     {SDLK_ESCAPE}},
    {"SDL's presses of modifiers held at focus-in are not passed on, as Win32 sends none",
     {MadeUpPress(SDLK_LSHIFT), WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)},
     {{"display", MessageActivate, active, 0}}},
};

intptr_t RecordNothing(WindowHandle, uint32_t, uintptr_t, intptr_t) { return 0; }

WsWindow* MakeWindow(uint32_t sdlWindowId) {
    WsWindow* window = new WsWindow{};
    window->width = 1024;
    window->height = 768;
    window->sdlWindowId = sdlWindowId;
    window->procedure = RecordNothing;
    window->deviceContext.window = window;
    return window;
}

// Two live windows, as during an F1 rebuild's overlap or a box's owner; no SDL window behind them.
class SdlEvents : public ::testing::Test {
protected:
    void SetUp() override {
        oldWindow = MakeWindow(oldWindowId);
        displayWindow = MakeWindow(displayWindowId);
        liveWindows = {oldWindow, displayWindow};
        pendingMessages.clear();
        keyboardFocus = nullptr;
        keyboardRecord = {};
        ForgetHeldKeys();
        keyboardHolds.clear();
        readHeldKeycodes = ReadTestKeyboard;
    }
    void TearDown() override {
        liveWindows.clear();
        pendingMessages.clear();
        keyboardFocus = nullptr;
        delete oldWindow;
        delete displayWindow;
        oldWindow = displayWindow = nullptr;
    }
    std::vector<Message> Translate(const std::vector<Events>& events) {
        for (const Events& group : events)
            for (const SDL_Event& event : group) QueueEventMessages(event);
        // SDL's queue has run dry.
        SettlePendingRelease();
        std::vector<Message> messages;
        for (const WindowMessage& queued : pendingMessages) {
            std::string name = queued.window == oldWindow       ? "old"
                               : queued.window == displayWindow ? "display"
                                                                : "other";
            messages.push_back({name, queued.message, queued.wParam, queued.lParam});
        }
        pendingMessages.clear();
        return messages;
    }
    WsWindow* oldWindow = nullptr;
    WsWindow* displayWindow = nullptr;
};

TEST_F(SdlEvents, EachEventSequenceGivesItsMessages) {
    for (const EventCase& row : eventCases) {
        TearDown();
        SetUp();
        keyboardHolds = row.keyboardHoldsAtFocusIn;
        EXPECT_EQ(Translate(row.events), row.expected) << row.what;
    }
}

// The keys a window procedure holds after the messages, as keyDown keeps them: a key-down sets
// its key and a key-up clears it; system keys set nothing.
std::vector<uintptr_t> HeldAfter(const std::vector<Message>& messages) {
    bool held[256] = {};
    for (const Message& message : messages) {
        if (message.message == MessageKeyDown) held[message.wParam] = true;
        if (message.message == MessageKeyUp) held[message.wParam] = false;
    }
    std::vector<uintptr_t> keys;
    for (uintptr_t key = 0; key < 256; ++key)
        if (held[key]) keys.push_back(key);
    return keys;
}

struct ModifierCase {
    const char* what;
    std::vector<Events> events; // a key held, modifiers or locks changed, every key let go
    uint32_t heldKey;           // the key the first press sets
};

// The X server goes on repeating a held key when a modifier or lock key goes down, with the new
// state, and lets it go in whatever state holds then.
const ModifierCase modifierCases[] = {
    {"Right, Alt down, Right up, Alt up",
     {Press(SDLK_RIGHT), Press(SDLK_LALT, KMOD_LALT), Repeat(SDLK_RIGHT, KMOD_LALT),
      Release(SDLK_RIGHT, KMOD_LALT), Release(SDLK_LALT, KMOD_LALT)},
     KeyRight},
    {"Right, Alt down, Alt up, Right up",
     {Press(SDLK_RIGHT), Press(SDLK_LALT, KMOD_LALT), Repeat(SDLK_RIGHT, KMOD_LALT),
      Release(SDLK_LALT, KMOD_LALT), Repeat(SDLK_RIGHT), Release(SDLK_RIGHT)},
     KeyRight},
    {"keypad 4 with NumLock off, NumLock tapped on, keypad 4 up",
     {Press(SDLK_KP_4), Press(SDLK_NUMLOCKCLEAR), Release(SDLK_NUMLOCKCLEAR, KMOD_NUM),
      Repeat(SDLK_KP_4, KMOD_NUM), Release(SDLK_KP_4, KMOD_NUM)},
     KeyLeft},
    {"keypad 4 with NumLock on, NumLock tapped off, keypad 4 up",
     {Press(SDLK_KP_4, KMOD_NUM), Press(SDLK_NUMLOCKCLEAR, KMOD_NUM), Release(SDLK_NUMLOCKCLEAR),
      Repeat(SDLK_KP_4), Release(SDLK_KP_4)},
     KeyNumpad4},
    {"Right, Ctrl down, Right up, Ctrl up",
     {Press(SDLK_RIGHT), Press(SDLK_LCTRL, KMOD_LCTRL), Repeat(SDLK_RIGHT, KMOD_LCTRL),
      Release(SDLK_RIGHT, KMOD_LCTRL), Release(SDLK_LCTRL, KMOD_LCTRL)},
     KeyRight},
    {"Left, Shift down, Left up, Shift up",
     {Press(SDLK_LEFT), Press(SDLK_LSHIFT, KMOD_LSHIFT), Repeat(SDLK_LEFT, KMOD_LSHIFT),
      Release(SDLK_LEFT, KMOD_LSHIFT), Release(SDLK_LSHIFT, KMOD_LSHIFT)},
     KeyLeft},
    {"Up, Caps Lock tapped on, Up up",
     {Press(SDLK_UP), Press(SDLK_CAPSLOCK), Release(SDLK_CAPSLOCK, KMOD_CAPS),
      Repeat(SDLK_UP, KMOD_CAPS), Release(SDLK_UP, KMOD_CAPS)},
     KeyUp},
    {"Down, Super down, Down up, Super up",
     {Press(SDLK_DOWN), Press(SDLK_LGUI, KMOD_LGUI), Repeat(SDLK_DOWN, KMOD_LGUI),
      Release(SDLK_DOWN, KMOD_LGUI), Release(SDLK_LGUI, KMOD_LGUI)},
     KeyDown},
    {"Right, AltGr down, Right up, AltGr up",
     {Press(SDLK_RIGHT), Press(SDLK_RALT, KMOD_RALT), Repeat(SDLK_RIGHT, KMOD_RALT),
      Release(SDLK_RIGHT, KMOD_RALT), Release(SDLK_RALT, KMOD_RALT)},
     KeyRight},
    {"Right, Ctrl, Alt and Shift down, Right up among them",
     {Press(SDLK_RIGHT), Press(SDLK_LCTRL, KMOD_LCTRL), Press(SDLK_LALT, KMOD_LCTRL | KMOD_LALT),
      Repeat(SDLK_RIGHT, KMOD_LCTRL | KMOD_LALT), Release(SDLK_LCTRL, KMOD_LCTRL | KMOD_LALT),
      Repeat(SDLK_RIGHT, KMOD_LALT), Press(SDLK_LSHIFT, KMOD_LALT | KMOD_LSHIFT),
      Release(SDLK_RIGHT, KMOD_LALT | KMOD_LSHIFT), Release(SDLK_LALT, KMOD_LALT | KMOD_LSHIFT),
      Release(SDLK_LSHIFT, KMOD_LSHIFT)},
     KeyRight},
    {"Right with NumLock and Alt changing, in another order",
     {Press(SDLK_KP_6), Press(SDLK_LALT, KMOD_LALT), Press(SDLK_NUMLOCKCLEAR, KMOD_LALT),
      Release(SDLK_LALT, KMOD_LALT | KMOD_NUM), Repeat(SDLK_KP_6, KMOD_NUM),
      Release(SDLK_NUMLOCKCLEAR, KMOD_NUM), Release(SDLK_KP_6, KMOD_NUM)},
     KeyRight},
    {"Alt+Tab while Right is held, the window manager grabbing the keyboard",
     {Press(SDLK_RIGHT), Press(SDLK_LALT, KMOD_LALT), Repeat(SDLK_RIGHT, KMOD_LALT),
      Press(SDLK_TAB, KMOD_LALT), MadeUpRelease(SDLK_RIGHT), MadeUpRelease(SDLK_LALT),
      MadeUpRelease(SDLK_TAB), WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST),
      WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)},
     KeyRight},
    {"Alt+Tab and back while Right is held, the grab ending in a focus-in",
     {Press(SDLK_RIGHT), Press(SDLK_LALT, KMOD_LALT), Repeat(SDLK_RIGHT, KMOD_LALT),
      Press(SDLK_TAB, KMOD_LALT), XFocusIn(NotifyUngrab)},
     KeyRight},
};

TEST_F(SdlEvents, AReleaseUndoesItsPressWhateverModifiersAndLocksHoldThen) {
    for (const ModifierCase& row : modifierCases) {
        TearDown();
        SetUp();
        std::vector<Message> messages = Translate(row.events);
        ASSERT_FALSE(messages.empty()) << row.what;
        EXPECT_EQ(HeldAfter({messages.front()}), std::vector<uintptr_t>{row.heldKey}) << row.what;
        EXPECT_EQ(HeldAfter(messages), std::vector<uintptr_t>{}) << row.what;
    }
}

// A system key-down sets nothing; once Alt is let go the key's repeats are key-downs, as on
// Win32, and its release then undoes them, even under Alt again, where its repeats are system
// key-downs that leave it held.
TEST_F(SdlEvents, ASystemKeyHeldOnceAltIsLetGoIsHeldAsAPlainKey) {
    EXPECT_EQ(Translate({Press(SDLK_LALT, KMOD_LALT), Press(SDLK_x, KMOD_LALT),
                         Repeat(SDLK_x, KMOD_LALT), Release(SDLK_LALT, KMOD_LALT), Repeat(SDLK_x),
                         Press(SDLK_LALT, KMOD_LALT), Repeat(SDLK_x, KMOD_LALT),
                         Release(SDLK_x, KMOD_LALT), Release(SDLK_LALT, KMOD_LALT)}),
              (std::vector<Message>{{"display", MessageSysKeyDown, KeyAlt, firstPress | altBit},
                                    {"display", MessageSysKeyDown, KeyX, firstPress | altBit},
                                    {"display", MessageSysKeyDown, KeyX, repeatPress | altBit},
                                    {"display", MessageSysKeyUp, KeyAlt, release | altBit},
                                    {"display", MessageKeyDown, KeyX, repeatPress},
                                    {"display", MessageSysKeyDown, KeyAlt, firstPress | altBit},
                                    {"display", MessageSysKeyDown, KeyX, repeatPress | altBit},
                                    {"display", MessageKeyUp, KeyX, release | altBit},
                                    {"display", MessageSysKeyUp, KeyAlt, release | altBit}}));
}

TEST_F(SdlEvents, FocusEventsMoveTheKeyboardFocus) {
    Translate({WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, 0, 0, oldWindowId)});
    EXPECT_EQ(GetFocusedWindow(), oldWindow);
    Translate({WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST)});
    EXPECT_EQ(GetFocusedWindow(), oldWindow) << "another window's loss leaves the focus";
    Translate({WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST, 0, 0, oldWindowId)});
    EXPECT_EQ(GetFocusedWindow(), nullptr);
}

// What the frame loop gets from each PollMessage call: a message's name, or "idle" when it is told
// nothing is pending and runs an idle pass; until two polls in a row say so, the second of which
// is not listed.
std::vector<std::string> PollAll() {
    std::vector<std::string> polls;
    for (int poll = 0; poll < 20; ++poll) {
        WindowMessage message = {};
        if (!PollMessage(message)) {
            if (!polls.empty() && polls.back() == "idle") break;
            polls.push_back("idle");
            continue;
        }
        std::string name = message.message == MessageKeyDown      ? "down "
                           : message.message == MessageKeyUp      ? "up "
                           : message.message == MessageSysKeyDown ? "sysdown "
                           : message.message == MessageSysKeyUp   ? "sysup "
                                                                  : "other ";
        polls.push_back(name + std::to_string(message.wParam));
    }
    return polls;
}

struct PollCase {
    const char* what;
    std::vector<Events> events;
    std::vector<std::string> polls;
};

// Keys typed while the backend waited inside SDL reach it all at once; every press is still seen
// by an idle pass before its release is handed out.
const PollCase pollCases[] = {
    {"a press and its release reported together have an idle pass between them",
     {Press(SDLK_ESCAPE), Release(SDLK_ESCAPE)},
     {"down 27", "idle", "up 27", "idle"}},
    {"a quick F1 F1 acts twice",
     {Press(SDLK_F1), Release(SDLK_F1), Press(SDLK_F1), Release(SDLK_F1)},
     {"down 112", "idle", "up 112", "down 112", "idle", "up 112", "idle"}},
    {"other keys' releases are not held back",
     {Press(SDLK_LEFT), Press(SDLK_z), Release(SDLK_LEFT), Release(SDLK_z)},
     {"down 37", "down 90", "idle", "up 37", "up 90", "idle"}},
    {"system keys set no keyDown entry and are not held back",
     {Press(SDLK_x, KMOD_LALT), Release(SDLK_x, KMOD_LALT)},
     {"sysdown 88", "sysup 88", "idle"}},
};

TEST_F(SdlEvents, EveryPressIsSeenByAnIdlePassBeforeItsRelease) {
    for (const PollCase& row : pollCases) {
        TearDown();
        SetUp();
        for (const Events& group : row.events)
            for (const SDL_Event& event : group) QueueEventMessages(event);
        EXPECT_EQ(PollAll(), row.polls) << row.what;
    }
}

TEST_F(SdlEvents, AReleaseAfterAnIdlePassIsHandedOutAtOnce) {
    for (const SDL_Event& event : Press(SDLK_RIGHT)) QueueEventMessages(event);
    EXPECT_EQ(PollAll(), (std::vector<std::string>{"down 39", "idle"}));
    for (const SDL_Event& event : Release(SDLK_RIGHT)) QueueEventMessages(event);
    EXPECT_EQ(PollAll(), (std::vector<std::string>{"up 39", "idle"}));
}

// What reaches the window procedures: the window, message and key of each dispatched message.
struct Dispatched {
    WindowHandle window;
    uint32_t message;
    uintptr_t wParam;
};
bool operator==(const Dispatched& a, const Dispatched& b) {
    return a.window == b.window && a.message == b.message && a.wParam == b.wParam;
}
std::ostream& operator<<(std::ostream& out, const Dispatched& d) {
    return out << "{" << d.window << ", 0x" << std::hex << d.message << std::dec << ", " << d.wParam
               << "}";
}
std::vector<Dispatched> dispatched;
intptr_t RecordDispatch(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t) {
    dispatched.push_back({window, message, wParam});
    return 0;
}

// Polls and dispatches as the frame loop does, until an idle pass; the messages it dispatched.
void PollUntilIdle() {
    WindowMessage message = {};
    while (PollMessage(message)) DispatchWindowMessage(message);
}

struct RebuildCase {
    const char* what;
    std::vector<Events> events;
    uint32_t firstRelease, secondRelease;
};

// F1 and an arrow in one go, reported together while the backend waited: the presses are
// dispatched, and the release whose press is not yet seen is held back for one idle pass; that
// pass acts on F1 and destroys the window. Neither release is lost with the window: both reach
// the new one.
const RebuildCase rebuildCases[] = {
    {"F1 down, Right down, Right up, F1 up: Right's release is held back",
     {Press(SDLK_F1), Press(SDLK_RIGHT), Release(SDLK_RIGHT), Release(SDLK_F1)},
     KeyRight,
     KeyF1},
    {"Right down, F1 down, F1 up, Right up: Right's release is still queued",
     {Press(SDLK_RIGHT), Press(SDLK_F1), Release(SDLK_F1), Release(SDLK_RIGHT)},
     KeyF1,
     KeyRight},
};

TEST_F(SdlEvents, ReleasesPendingAtARebuildReachTheNewWindow) {
    for (const RebuildCase& row : rebuildCases) {
        TearDown();
        SetUp();
        displayWindow->procedure = RecordDispatch;
        dispatched.clear();
        for (const Events& group : row.events)
            for (const SDL_Event& event : group) QueueEventMessages(event);
        PollUntilIdle();
        std::vector<Dispatched> presses = {{displayWindow, MessageKeyDown, KeyF1},
                                           {displayWindow, MessageKeyDown, KeyRight}};
        if (row.firstRelease == KeyF1) std::swap(presses[0], presses[1]);
        EXPECT_EQ(dispatched, presses) << row.what;
        ASSERT_TRUE(DestroyDisplayWindow(displayWindow)) << row.what;
        WsWindow* newWindow = MakeWindow(displayWindowId + 10);
        newWindow->procedure = RecordDispatch;
        liveWindows.push_back(newWindow);
        displayWindow = newWindow;
        dispatched.clear();
        PollUntilIdle();
        PollUntilIdle();
        EXPECT_EQ(dispatched,
                  (std::vector<Dispatched>{{newWindow, MessageKeyUp, row.firstRelease},
                                           {newWindow, MessageKeyUp, row.secondRelease}}))
            << row.what;
    }
}

TEST_F(SdlEvents, NoWindowNoQuitMessage) {
    liveWindows.clear();
    EXPECT_TRUE(Translate({Quit(), Release(SDLK_LEFT, KMOD_NONE, 0)}).empty());
}

// Alt+F4 reaches the window procedure as the close command, and that as the close request.
std::vector<uint32_t> procedureMessages;
intptr_t RecordMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    procedureMessages.push_back(message);
    return DefaultWindowProcedure(window, message, wParam, lParam);
}

TEST_F(SdlEvents, AltF4ClosesTheWindowThroughTheDefaultProcedure) {
    displayWindow->procedure = RecordMessage;
    procedureMessages.clear();
    for (const SDL_Event& event : Press(SDLK_F4, KMOD_LALT)) QueueEventMessages(event);
    DispatchWindowMessage(pendingMessages.front());
    EXPECT_EQ(procedureMessages,
              (std::vector<uint32_t>{MessageSysKeyDown, MessageSysCommand, MessageClose}));
    procedureMessages.clear();
    DefaultWindowProcedure(displayWindow, MessageSysKeyDown, KeyF4, firstPress);
    EXPECT_TRUE(procedureMessages.empty()) << "F4 without Alt closes nothing";
}

} // namespace
