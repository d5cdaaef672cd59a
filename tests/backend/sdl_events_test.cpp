// The SDL backend's event rules: constructed SDL events, turned into the program's window
// messages, for two recorded windows (an old one and the newest, the display window).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sdl/sdl_backend.h"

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

SDL_Event Press(SDL_Keycode sym, uint16_t mod = KMOD_NONE, uint32_t windowId = displayWindowId) {
    return KeyEvent(SDL_KEYDOWN, sym, windowId, mod, false);
}
SDL_Event Repeat(SDL_Keycode sym) {
    return KeyEvent(SDL_KEYDOWN, sym, displayWindowId, KMOD_NONE, true);
}
SDL_Event Release(SDL_Keycode sym, uint16_t mod = KMOD_NONE,
                  uint32_t windowId = displayWindowId) {
    return KeyEvent(SDL_KEYUP, sym, windowId, mod, false);
}

SDL_Event WindowEvent(SDL_WindowEventID what, int32_t data1 = 0, int32_t data2 = 0,
                      uint32_t windowId = displayWindowId) {
    SDL_Event event = {};
    event.window.type = SDL_WINDOWEVENT;
    event.window.windowID = windowId;
    event.window.event = what;
    event.window.data1 = data1;
    event.window.data2 = data2;
    return event;
}

SDL_Event Quit() {
    SDL_Event event = {};
    event.type = SDL_QUIT;
    return event;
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
    return out << "{" << m.window << ", 0x" << std::hex << m.message << ", " << std::dec
               << m.wParam << ", 0x" << std::hex << m.lParam << std::dec << "}";
}

struct EventCase {
    const char* what;
    std::vector<SDL_Event> events;
    std::vector<Message> expected;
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
    {"Ctrl+Alt (AltGr) keys are plain keys",
     {Press(SDLK_q, KMOD_LALT | KMOD_LCTRL)},
     {{"display", MessageKeyDown, KeyQ, firstPress | altBit}}},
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
     {Press(SDLK_a, KMOD_NONE, goneWindowId), Release(SDLK_a, KMOD_NONE, goneWindowId)},
     {{"display", MessageKeyUp, KeyA, release}}},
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
     {WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480),
      WindowEvent(SDL_WINDOWEVENT_MAXIMIZED), WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 1280, 1000),
      WindowEvent(SDL_WINDOWEVENT_MINIMIZED), WindowEvent(SDL_WINDOWEVENT_RESTORED)},
     {{"display", MessageSize, sizeRestored, Size(640, 480)},
      {"display", MessageSize, sizeMaximised, Size(1280, 1000)},
      {"display", MessageActivate, inactive | minimisedFlag, 0},
      {"display", MessageSize, sizeMinimised, Size(0, 0)},
      {"display", MessageSize, sizeRestored, Size(1280, 1000)},
      {"display", MessageActivate, active, 0}}},
    {"the close button",
     {WindowEvent(SDL_WINDOWEVENT_CLOSE)},
     {{"display", MessageClose, 0, 0}}},
    {"window events of a window that is gone are dropped",
     {WindowEvent(SDL_WINDOWEVENT_CLOSE, 0, 0, goneWindowId),
      WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, 0, 0, 0)},
     {}},
    {"SIGINT and SIGTERM (SDL_QUIT) close the display window",
     {Quit()},
     {{"display", MessageClose, 0, 0}}},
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
    }
    void TearDown() override {
        liveWindows.clear();
        pendingMessages.clear();
        keyboardFocus = nullptr;
        delete oldWindow;
        delete displayWindow;
        oldWindow = displayWindow = nullptr;
    }
    std::vector<Message> Translate(const std::vector<SDL_Event>& events) {
        for (const SDL_Event& event : events) QueueEventMessages(event);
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
        EXPECT_EQ(Translate(row.events), row.expected) << row.what;
    }
}

TEST_F(SdlEvents, FocusEventsMoveTheKeyboardFocus) {
    Translate({WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, 0, 0, oldWindowId)});
    EXPECT_EQ(GetFocusedWindow(), oldWindow);
    Translate({WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST)});
    EXPECT_EQ(GetFocusedWindow(), oldWindow) << "another window's loss leaves the focus";
    Translate({WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST, 0, 0, oldWindowId)});
    EXPECT_EQ(GetFocusedWindow(), nullptr);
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
    QueueEventMessages(Press(SDLK_F4, KMOD_LALT));
    DispatchWindowMessage(pendingMessages.front());
    EXPECT_EQ(procedureMessages,
              (std::vector<uint32_t>{MessageSysKeyDown, MessageSysCommand, MessageClose}));
    procedureMessages.clear();
    DefaultWindowProcedure(displayWindow, MessageSysKeyDown, KeyF4, firstPress);
    EXPECT_TRUE(procedureMessages.empty()) << "F4 without Alt closes nothing";
}

} // namespace
