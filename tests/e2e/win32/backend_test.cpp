// Checks the Win32 backend of the window-system layer on the real platform (Wine's user32, GDI
// and WGL over Mesa, or Windows): each service's result and the effect the viewer relies on.
// Run on a display whose mode is not 1024x768; prints every check and exits 1 if one failed.
// With the argument "modes", only the return from a fullscreen switch, on a display that switches.
#include "platform/message_poll.h"
#include "platform/window_system.h"

#include <windows.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

static int failures = 0;

static void Check(bool passed, const char* what) {
    std::printf("%s: %s\n", passed ? "ok" : "FAILED", what);
    if (!passed) ++failures;
}

static void CheckEqual(long long expected, long long got, const char* what) {
    char line[256];
    std::snprintf(line, sizeof line, "%s (expected %lld, got %lld)", what, expected, got);
    Check(expected == got, line);
}

struct SeenMessage {
    WindowHandle window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};
static std::vector<SeenMessage> seenMessages;

static intptr_t RecordingProcedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                                   intptr_t lParam) {
    seenMessages.push_back({window, message, wParam, lParam});
    if (message == MessageClose) {
        PostQuit(0);
        return 0;
    }
    return DefaultWindowProcedure(window, message, wParam, lParam);
}

static bool Seen(WindowHandle window, uint32_t message, uintptr_t wParam) {
    for (const SeenMessage& seen : seenMessages)
        if (seen.window == window && seen.message == message && seen.wParam == wParam) return true;
    return false;
}

static const char* const className = "OpenGL";

static WindowClassDesc TestClass(InstanceHandle instance) {
    return {ClassStyleHorizontalRedraw | ClassStyleVerticalRedraw | ClassStyleOwnDeviceContext,
            RecordingProcedure,
            instance,
            SystemIcon::WinLogo,
            SystemCursor::Arrow,
            className};
}

static void CheckClassRegistration(InstanceHandle instance) {
    Check(instance == reinterpret_cast<InstanceHandle>(GetModuleHandleA(nullptr)),
          "the program instance is the module's handle");
    Check(RegisterWindowClass(TestClass(instance)), "the class registers");
    Check(!RegisterWindowClass(TestClass(instance)), "the same class name does not register twice");
    Check(UnregisterWindowClass(className, instance), "the class unregisters");
    Check(!UnregisterWindowClass(className, instance), "an unregistered class does not unregister");
    Check(RegisterWindowClass(TestClass(instance)), "the class registers again once unregistered");
}

static void CheckWindowFrames() {
    struct FrameCase {
        const char* what;
        uint32_t style, exStyle;
        bool grows;
    };
    const FrameCase cases[] = {
        {"a windowed frame grows around the client area", StyleOverlappedWindow,
         ExStyleAppWindow | ExStyleWindowEdge, true},
        {"a popup has no frame", StylePopup, ExStyleAppWindow, false},
    };
    for (const FrameCase& frame : cases) {
        ScreenRect rect = {0, 0, 1024, 768};
        AdjustWindowFrame(rect, frame.style, frame.exStyle);
        bool grew = rect.left < 0 && rect.top < 0 && rect.right > 1024 && rect.bottom > 768;
        bool same = rect.left == 0 && rect.top == 0 && rect.right == 1024 && rect.bottom == 768;
        Check(frame.grows ? grew : same, frame.what);
    }
}

static void CheckDisplayModes() {
    Check(!ChangeDisplayMode({1024, 768, 16}), "a mode the display does not offer is refused");
    DEVMODEA current = {};
    current.dmSize = sizeof current;
    EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current);
    DisplayModeRequest same = {static_cast<int32_t>(current.dmPelsWidth),
                               static_cast<int32_t>(current.dmPelsHeight),
                               static_cast<int32_t>(current.dmBitsPerPel)};
    Check(ChangeDisplayMode(same), "the current mode is accepted");
    RestoreDisplayMode();
}

// On a display that switches (Xorg's dummy driver, 1280x1024 at first): the switch for
// fullscreen and the return from it, with the platform's default mode left alone, and with the
// default made the fullscreen mode itself while the display is switched, as Wine does now and
// then under load. Either way the display must come back to the mode it had before.
static void CheckModeReturn() {
    struct ModeReturn {
        bool defaultOverwritten;
        const char* what;
    };
    const ModeReturn returns[] = {
        {false, "the display is back in its earlier mode"},
        {true, "the display is back in its earlier mode though the default became 1024x768"},
    };
    for (const ModeReturn& modeReturn : returns) {
        DEVMODEA before = {};
        before.dmSize = sizeof before;
        EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &before);
        Check(ChangeDisplayMode({1024, 768, 16}), "the display switches to 1024x768x16");
        DEVMODEA now = {};
        now.dmSize = sizeof now;
        EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &now);
        CheckEqual(1024, now.dmPelsWidth, "the switched display is 1024 wide");
        if (modeReturn.defaultOverwritten)
            ChangeDisplaySettingsA(&now, CDS_UPDATEREGISTRY | CDS_GLOBAL | CDS_NORESET);
        RestoreDisplayMode();
        EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &now);
        Check(now.dmPelsWidth == before.dmPelsWidth && now.dmPelsHeight == before.dmPelsHeight,
              modeReturn.what);
        ChangeDisplaySettingsA(&before, CDS_UPDATEREGISTRY | CDS_GLOBAL | CDS_NORESET);
    }
}

static WindowHandle CheckWindowCreation(InstanceHandle instance) {
    ScreenRect rect = {0, 0, 640, 480};
    AdjustWindowFrame(rect, StyleOverlappedWindow, ExStyleAppWindow | ExStyleWindowEdge);
    WindowHandle window =
        CreateDisplayWindow(ExStyleAppWindow | ExStyleWindowEdge, className, "backend test",
                            StyleOverlappedWindow | StyleClipSiblings | StyleClipChildren, 0, 0,
                            rect.right - rect.left, rect.bottom - rect.top, instance);
    Check(window != nullptr, "the window is created");
    Check(!IsWindowVisible(reinterpret_cast<HWND>(window)), "the window is created hidden");
    constexpr uint32_t messageCreate = 0x0001;
    Check(Seen(window, messageCreate, 0), "creation runs the registered procedure");
    return window;
}

static void CheckFront(WindowHandle window) {
    ShowDisplayWindow(window);
    BringWindowToFront(window);
    GiveKeyboardFocus(window);
    Check(IsWindowVisible(reinterpret_cast<HWND>(window)) != FALSE, "the window is shown");
    Check(GetFocusedWindow() == window, "the window has the keyboard focus");
    RECT client;
    GetClientRect(reinterpret_cast<HWND>(window), &client);
    CheckEqual(640, client.right - client.left, "the client area is as wide as asked");
    CheckEqual(480, client.bottom - client.top, "the client area is as high as asked");
}

static PixelFormatRequest ViewerPixelFormat() {
    return {40,
            1,
            PixelFormatDrawToWindow | PixelFormatSupportOpenGL | PixelFormatDoubleBuffer,
            PixelTypeRgba,
            16,
            16,
            0,
            0,
            LayerMainPlane};
}

// Where the driver offers the choice, frames are presented in step with the refresh: the context
// made current presents so, even on a surface that was set to present at once.
static void CheckSwapInterval(DeviceContextHandle deviceContext, RenderContextHandle context) {
    using ExtensionsFunction = const char*(WINAPI*)(HDC);
    using GetSwapIntervalFunction = int(WINAPI*)();
    using SwapIntervalFunction = BOOL(WINAPI*)(int);
    auto extensions = reinterpret_cast<ExtensionsFunction>(
        reinterpret_cast<void*>(wglGetProcAddress("wglGetExtensionsStringARB")));
    const char* names = extensions ? extensions(reinterpret_cast<HDC>(deviceContext)) : nullptr;
    auto swapInterval = reinterpret_cast<GetSwapIntervalFunction>(
        reinterpret_cast<void*>(wglGetProcAddress("wglGetSwapIntervalEXT")));
    auto setSwapInterval = reinterpret_cast<SwapIntervalFunction>(
        reinterpret_cast<void*>(wglGetProcAddress("wglSwapIntervalEXT")));
    if (!names || !std::strstr(names, "WGL_EXT_swap_control") || !swapInterval ||
        !setSwapInterval) {
        std::printf("skipped: the driver has no WGL_EXT_swap_control\n");
        return;
    }
    CheckEqual(1, swapInterval(), "the swap interval is 1");
    setSwapInterval(0);
    MakeRenderContextCurrent(nullptr, nullptr);
    MakeRenderContextCurrent(deviceContext, context);
    CheckEqual(1, swapInterval(), "the swap interval is 1 again once the context is made current");
}

static RenderContextHandle CheckRenderContext(DeviceContextHandle deviceContext) {
    PixelFormatRequest request = ViewerPixelFormat();
    int format = ChooseSurfaceFormat(deviceContext, request);
    Check(format > 0, "a pixel format is chosen");
    PIXELFORMATDESCRIPTOR chosen = {};
    DescribePixelFormat(reinterpret_cast<HDC>(deviceContext), format, sizeof chosen, &chosen);
    Check((chosen.dwFlags & PFD_DOUBLEBUFFER) && (chosen.dwFlags & PFD_SUPPORT_OPENGL) &&
              chosen.iPixelType == PFD_TYPE_RGBA,
          "the chosen format is double-buffered RGBA with OpenGL");
    Check(chosen.cDepthBits >= 16, "the chosen format has a depth buffer");
    Check(SetSurfaceFormat(deviceContext, format, request), "the pixel format is set");
    RenderContextHandle context = CreateRenderContext(deviceContext);
    Check(context != nullptr, "the rendering context is created");
    Check(MakeRenderContextCurrent(deviceContext, context),
          "the rendering context is made current");
    Check(glGetString(GL_VERSION) != nullptr, "OpenGL answers on the current context");
    glClearColor(0.2f, 0.2f, 0.5f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    Check(PresentFrame(deviceContext), "the frame is presented");
    CheckSwapInterval(deviceContext, context);
    return context;
}

static void CheckFont(DeviceContextHandle deviceContext) {
    const FontRequest banner = {-24,  1, 0, 0, 700, false, false,
                                true, 0, 4, 0, 4,   0,     "Courier New"};
    const FontRequest ordinary = {-24,   0, 0, 0, 400, false, false,
                                  false, 0, 4, 0, 4,   0,     "Courier New"};
    struct FontCase {
        const char* what;
        const FontRequest& font;
    };
    const FontCase cases[] = {{"the banner's font", banner}, {"an ordinary font", ordinary}};
    HDC context = reinterpret_cast<HDC>(deviceContext);
    for (const FontCase& font : cases) {
        std::printf("-- %s\n", font.what);
        GLuint base = glGenLists(96);
        Check(BuildFontBitmapLists(deviceContext, font.font, 32, 96, base), "the lists build");
        Check(glIsList(base) && glIsList(base + 95), "all 96 lists exist");
        Check(GetCurrentObject(context, OBJ_FONT) == GetStockObject(SYSTEM_FONT),
              "the font is released: the stock font is selected again");
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRasterPos2f(-0.5f, 0.0f);
        GLfloat before[4], after[4];
        glGetFloatv(GL_CURRENT_RASTER_POSITION, before);
        glCallList(base + ('W' - 32));
        glGetFloatv(GL_CURRENT_RASTER_POSITION, after);
        Check(after[0] > before[0], "a glyph list moves the raster position on");
        glDeleteLists(base, 96);
    }
}

// Takes every pending message, dispatching each, a release the poll holds back included; returns
// the last one's code.
static uint32_t DrainMessages() {
    WindowMessage message = {};
    uint32_t last = 0;
    for (;;) {
        if (!PollMessage(message)) {
            if (ReleaseHeldBack()) continue;
            break;
        }
        last = message.message;
        if (message.message == MessageQuit) break;
        TranslateKeyMessage(message);
        DispatchWindowMessage(message);
    }
    return last;
}

static void CheckMessages(WindowHandle window) {
    DrainMessages();
    WindowMessage message = {};
    DWORD start = GetTickCount();
    Check(!PollMessage(message), "polling an empty queue returns at once without a message");
    Check(GetTickCount() - start < 100, "polling does not wait");

    struct KeyCase {
        uint32_t message;
        uintptr_t key;
        const char* what;
    };
    const KeyCase keys[] = {
        {MessageKeyDown, 'G', "G's key-down reaches the procedure with its virtual-key code"},
        {MessageKeyUp, 'G', "G's key-up reaches the procedure"},
        {MessageKeyDown, KeyF1, "F1's key-down reaches the procedure"},
        {MessageKeyDown, KeyEscape, "Escape's key-down reaches the procedure"},
    };
    for (const KeyCase& key : keys) {
        seenMessages.clear();
        PostMessageA(reinterpret_cast<HWND>(window), key.message, key.key, 0);
        Check(PollMessage(message) && message.window == window && message.message == key.message &&
                  message.wParam == key.key,
              "a posted key message is polled as it was posted");
        TranslateKeyMessage(message);
        DispatchWindowMessage(message);
        Check(Seen(window, key.message, key.key), key.what);
        DrainMessages();
    }

    // A quick tap, its press and release queued together: a poll that finds nothing pending,
    // where the frame loop runs an idle pass, comes between them.
    PostMessageA(reinterpret_cast<HWND>(window), MessageKeyDown, 'Z', 0);
    PostMessageA(reinterpret_cast<HWND>(window), MessageKeyUp, 'Z', 0);
    Check(PollMessage(message) && message.message == MessageKeyDown && message.wParam == 'Z',
          "a quick tap's press is polled first");
    Check(!PollMessage(message), "its release waits for one poll that finds nothing pending");
    Check(PollMessage(message) && message.message == MessageKeyUp && message.wParam == 'Z',
          "the next poll hands out the release");
    Check(!PollMessage(message), "and nothing else");

    PostMessageA(reinterpret_cast<HWND>(window), MessageSysCommand, SysCommandClose, 0);
    CheckEqual(MessageQuit, DrainMessages(),
               "the close command reaches the procedure as a close request, which quits");
    PostQuit(7);
    Check(PollMessage(message) && message.message == MessageQuit && message.wParam == 7,
          "the quit message carries its exit code");
}

// Presses or lets go a key as the keyboard does, to whichever window has the focus.
static void SendKey(WORD key, bool down) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

static void Activate(HWND window) {
    SetForegroundWindow(window);
    SetActiveWindow(window);
    SetFocus(window);
}

static bool SeenAny(WindowHandle window, uint32_t message) {
    for (const SeenMessage& seen : seenMessages)
        if (seen.window == window && seen.message == message) return true;
    return false;
}

// Keys let go while another window had the focus are released when the window is active again;
// a key held all along stays held, and a key pressed elsewhere is not made up as a press.
static void CheckReleaseAtActivation(WindowHandle window) {
    std::printf("-- keys across an activation\n");
    HWND own = reinterpret_cast<HWND>(window);
    Activate(own);
    DrainMessages();
    seenMessages.clear();
    SendKey(VK_RIGHT, true);
    SendKey(VK_LEFT, true);
    DrainMessages();
    Check(Seen(window, MessageKeyDown, KeyRight) && Seen(window, MessageKeyDown, KeyLeft),
          "keys pressed in the active window reach its procedure");
    HWND other = CreateWindowExA(0, "STATIC", "other window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700,
                                 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    Activate(other);
    DrainMessages();
    Check(GetFocus() == other, "another program's window has the focus");
    SendKey(VK_RIGHT, false);
    SendKey(VK_UP, true);
    DrainMessages();
    seenMessages.clear();
    Activate(own);
    DrainMessages();
    Check(Seen(window, MessageKeyUp, KeyRight),
          "a key let go in the other window is released when the window is active again");
    Check(!Seen(window, MessageKeyUp, KeyLeft), "a key held all along stays held");
    Check(!SeenAny(window, MessageKeyDown), "no press is made up at the activation");
    seenMessages.clear();
    DrainMessages();
    Check(!SeenAny(window, MessageKeyUp), "a key is released once");
    SendKey(VK_LEFT, false);
    SendKey(VK_UP, false);
    DrainMessages();
    DestroyWindow(other);
    DrainMessages();
}

// A press the active window took whose release the platform never sends (Wine drops it when it
// comes as F1 rebuilds the window, though the key shows up) is released at the next poll that
// finds nothing pending; a key still held is not.
static void CheckReleaseOfLostKeyUp(WindowHandle window) {
    std::printf("-- a press whose release never comes\n");
    HWND own = reinterpret_cast<HWND>(window);
    Activate(own);
    DrainMessages();
    SendKey(VK_LEFT, true);
    DrainMessages();
    seenMessages.clear();
    PostMessageA(own, WM_KEYDOWN, VK_RIGHT, 1);
    DrainMessages();
    Check(Seen(window, MessageKeyDown, KeyRight), "the press reaches the active window");
    Check(Seen(window, MessageKeyUp, KeyRight),
          "a key the window took as pressed is released once the keyboard shows it up");
    Check(!Seen(window, MessageKeyUp, KeyLeft), "a key held in the active window stays held");
    SendKey(VK_LEFT, false);
    DrainMessages();
}

// Presses or lets go a key by its virtual key and scan code, as the keyboard names it in the
// lock state of the moment: keypad 4 is VK_LEFT with NumLock off and VK_NUMPAD4 with it on.
static void SendScannedKey(WORD key, WORD scanCode, bool down) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = scanCode;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

static bool SeenKey(WindowHandle window, uintptr_t key) {
    for (const SeenMessage& seen : seenMessages)
        if (seen.window == window && seen.wParam == key) return true;
    return false;
}

// Another program's window in front, made on a thread of its own (with a message queue of its
// own, as another program's); it goes when its thread is sent the quit message.
static DWORD WINAPI RunOtherProgramWindow(void* ready) {
    HWND other = CreateWindowExA(0, "STATIC", "other program", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                 700, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    SetForegroundWindow(other);
    SetEvent(ready);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    DestroyWindow(other);
    return 0;
}

// Scan codes of the keys the checks press.
constexpr WORD keypad4Scan = 0x4B, rightScan = 0x4D, altScan = 0x38, xScan = 0x2D;

// A key's release undoes what its press did, whatever modifier or lock state holds at the
// release: Right let go with Alt held (which the platform names a system key-up), and keypad 4
// pressed as the left arrow and let go as keypad 4 once NumLock has changed.
static void CheckReleaseUnderAnotherState(WindowHandle window) {
    std::printf("-- a release under another modifier or lock state\n");
    HWND own = reinterpret_cast<HWND>(window);
    Activate(own);
    DrainMessages();
    seenMessages.clear();
    SendScannedKey(VK_RIGHT, rightScan, true);
    SendKey(VK_MENU, true);
    SendScannedKey(VK_RIGHT, rightScan, true);
    SendScannedKey(VK_RIGHT, rightScan, false);
    SendKey(VK_MENU, false);
    DrainMessages();
    Check(Seen(window, MessageKeyUp, KeyRight), "Right let go with Alt held is released");
    Check(!Seen(window, MessageSysKeyUp, KeyRight),
          "its release under Alt is the plain key's, as its press was");
    Check(Seen(window, MessageSysKeyDown, KeyRight),
          "its repeat under Alt is a system key-down, seen by the default procedure");

    seenMessages.clear();
    SendScannedKey(VK_LEFT, keypad4Scan, true);
    SendKey(VK_NUMLOCK, true);
    SendKey(VK_NUMLOCK, false);
    SendScannedKey(VK_NUMPAD4, keypad4Scan, true);
    SendScannedKey(VK_NUMPAD4, keypad4Scan, false);
    DrainMessages();
    Check(Seen(window, MessageKeyDown, KeyLeft) && Seen(window, MessageKeyUp, KeyLeft),
          "keypad 4 pressed as the left arrow is released as the left arrow after NumLock");
    Check(!SeenKey(window, KeyNumpad4), "its repeat and release are not keypad 4's");
    // NumLock back as it was, and the platform's record of the left arrow up again.
    SendKey(VK_NUMLOCK, true);
    SendKey(VK_NUMLOCK, false);
    SendScannedKey(VK_LEFT, 0, false);
    DrainMessages();
}

// One thing the keyboard does in a key sequence: a key pressed or let go, by its virtual key, scan
// code and extended-key bit as the keyboard names it in the lock state of the moment (keypad 4 is
// VK_LEFT with NumLock off and VK_NUMPAD4 with it on, on scan code 0x4B, which Left has with the
// extended bit); or the focus going to another program's window, or back.
enum class KeyAction { Down, Up, OtherProgramActive, OwnActive };
struct KeyStroke {
    KeyAction action;
    WORD key, scanCode;
    bool extended;
};
static KeyStroke Down(WORD key, WORD scanCode, bool extended = false) {
    return {KeyAction::Down, key, scanCode, extended};
}
static KeyStroke Up(WORD key, WORD scanCode, bool extended = false) {
    return {KeyAction::Up, key, scanCode, extended};
}
static KeyStroke OtherProgramActive() { return {KeyAction::OtherProgramActive, 0, 0, false}; }
static KeyStroke OwnActive() { return {KeyAction::OwnActive, 0, 0, false}; }

struct KeySequenceCase {
    const char* what;
    std::vector<KeyStroke> strokes;
    std::vector<uintptr_t> watched;    // the keys whose messages are looked at
    std::vector<std::string> messages; // theirs, as the procedure saw them, in order
};

static const KeySequenceCase keySequenceCases[] = {
    {"keypad 4 and Left, one scan code apart by the extended bit, are held as two keys",
     {Down(VK_NUMPAD4, keypad4Scan), Down(VK_LEFT, keypad4Scan, true),
      Up(VK_LEFT, keypad4Scan, true), Up(VK_NUMPAD4, keypad4Scan)},
     {KeyNumpad4, KeyLeft},
     {"down 100", "down 37", "up 37", "up 100"}},
    {"keypad 4 let go as Left, then pressed with NumLock on, is keypad 4",
     {Down(VK_LEFT, keypad4Scan), Up(VK_LEFT, keypad4Scan), Down(VK_NUMPAD4, keypad4Scan),
      Up(VK_NUMPAD4, keypad4Scan)},
     {KeyNumpad4, KeyLeft},
     {"down 37", "up 37", "down 100", "up 100"}},
    {"keypad 4 let go in another program's window, released at the activation, is keypad 4 when "
     "pressed again with NumLock on",
     {Down(VK_LEFT, keypad4Scan), OtherProgramActive(), Up(VK_LEFT, keypad4Scan), OwnActive(),
      Down(VK_NUMPAD4, keypad4Scan), Up(VK_NUMPAD4, keypad4Scan)},
     {KeyNumpad4, KeyLeft},
     {"down 37", "up 37", "down 100", "up 100"}},
    {"keypad 4's repeat once NumLock has changed is Left's, and says the key was down",
     {Down(VK_LEFT, keypad4Scan), Down(VK_NUMPAD4, keypad4Scan), Up(VK_NUMPAD4, keypad4Scan)},
     {KeyNumpad4, KeyLeft},
     {"down 37", "down 37 again", "up 37"}},
    {"Alt+Right, Alt let go, Alt taken again, Right let go: Right comes up plainly",
     {Down(VK_MENU, altScan), Down(VK_RIGHT, rightScan, true), Up(VK_MENU, altScan),
      Down(VK_RIGHT, rightScan, true), Down(VK_MENU, altScan), Down(VK_RIGHT, rightScan, true),
      Up(VK_RIGHT, rightScan, true), Up(VK_MENU, altScan)},
     {KeyRight},
     {"sysdown 39", "down 39 again", "sysdown 39 again", "up 39"}},
    {"a system key let go in another program's window is forgotten: its next press is a first",
     {Down(VK_MENU, altScan), Down('X', xScan), OtherProgramActive(), Up('X', xScan), OwnActive(),
      Up(VK_MENU, altScan), Down('X', xScan), Up('X', xScan)},
     {KeyX},
     {"sysdown 88", "down 88", "up 88"}},
};

static std::string DescribeKeyMessage(const SeenMessage& seen) {
    std::string kind = seen.message == MessageKeyDown      ? "down "
                       : seen.message == MessageSysKeyDown ? "sysdown "
                       : seen.message == MessageKeyUp      ? "up "
                                                           : "sysup ";
    bool press = seen.message == MessageKeyDown || seen.message == MessageSysKeyDown;
    bool wasDown = (static_cast<uintptr_t>(seen.lParam) >> 30) & 1;
    return kind + std::to_string(seen.wParam) + (press && wasDown ? " again" : "");
}

static std::vector<std::string> WatchedKeyMessages(WindowHandle window,
                                                   const std::vector<uintptr_t>& watched) {
    std::vector<std::string> messages;
    for (const SeenMessage& seen : seenMessages) {
        bool key = seen.message == MessageKeyDown || seen.message == MessageSysKeyDown ||
                   seen.message == MessageKeyUp || seen.message == MessageSysKeyUp;
        bool watchedKey = std::find(watched.begin(), watched.end(), seen.wParam) != watched.end();
        if (seen.window == window && key && watchedKey)
            messages.push_back(DescribeKeyMessage(seen));
    }
    return messages;
}

// Another program's window takes the focus, on a thread of its own, until it goes.
struct OtherProgram {
    HANDLE thread, ready;
    DWORD threadId;
};

static void PlayKeyStroke(const KeyStroke& stroke, HWND own, OtherProgram& other) {
    switch (stroke.action) {
    case KeyAction::Down:
    case KeyAction::Up: {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = stroke.key;
        input.ki.wScan = stroke.scanCode;
        input.ki.dwFlags = (stroke.action == KeyAction::Up ? KEYEVENTF_KEYUP : 0) |
                           (stroke.extended ? KEYEVENTF_EXTENDEDKEY : 0);
        SendInput(1, &input, sizeof input);
        break;
    }
    case KeyAction::OtherProgramActive:
        other.ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        other.thread =
            CreateThread(nullptr, 0, RunOtherProgramWindow, other.ready, 0, &other.threadId);
        WaitForSingleObject(other.ready, 20000);
        break;
    case KeyAction::OwnActive:
        PostThreadMessageA(other.threadId, WM_QUIT, 0, 0);
        WaitForSingleObject(other.thread, INFINITE);
        CloseHandle(other.thread);
        CloseHandle(other.ready);
        Activate(own);
        DrainMessages();
        break;
    }
    DrainMessages();
}

// Each key's messages follow its press, by physical key: keys that share a scan code but not the
// extended bit are two keys; a key let go (in the window, or elsewhere and released at the
// activation) is named anew at its next press; a repeat named as its press says the key was
// down; a release under Alt taken again after a repeat as a plain key is the plain key's.
static void CheckKeySequences(WindowHandle window) {
    std::printf("-- key sequences\n");
    HWND own = reinterpret_cast<HWND>(window);
    for (const KeySequenceCase& row : keySequenceCases) {
        Activate(own);
        DrainMessages();
        seenMessages.clear();
        OtherProgram other = {};
        for (const KeyStroke& stroke : row.strokes) PlayKeyStroke(stroke, own, other);
        std::vector<std::string> messages = WatchedKeyMessages(window, row.watched);
        std::string got;
        for (const std::string& message : messages) got += " [" + message + "]";
        Check(messages == row.messages, (std::string(row.what) + ":" + got).c_str());
        // The platform's record of every key up again, whatever name it has it down under.
        for (WORD key : {WORD(VK_LEFT), WORD(VK_NUMPAD4), WORD(VK_RIGHT), WORD('X')})
            SendScannedKey(key, 0, false);
        DrainMessages();
    }
}

// A release that the poll held back for one idle pass, whose window was destroyed in that pass
// (F1's rebuild), is handed out for the window that has the focus by then.
static void CheckReleaseHeldAcrossADestroy(InstanceHandle instance) {
    std::printf("-- a release held back while its window goes\n");
    auto makeWindow = [&](const char* title) {
        WindowHandle made = CreateDisplayWindow(ExStyleAppWindow, className, title, StylePopup, 0,
                                                0, 320, 240, instance);
        ShowDisplayWindow(made);
        BringWindowToFront(made);
        GiveKeyboardFocus(made);
        return made;
    };
    WindowHandle first = makeWindow("first");
    DrainMessages();
    PostMessageA(reinterpret_cast<HWND>(first), WM_KEYDOWN, 'Z', 0);
    PostMessageA(reinterpret_cast<HWND>(first), WM_KEYUP, 'Z', 0);
    WindowMessage message = {};
    Check(PollMessage(message) && message.message == MessageKeyDown, "the press is polled");
    DispatchWindowMessage(message);
    Check(!PollMessage(message) && ReleaseHeldBack(), "the release is held back for an idle pass");
    DestroyDisplayWindow(first);
    WindowHandle second = makeWindow("second");
    Check(GetFocusedWindow() == second, "the new window has the focus");
    Check(PollMessage(message) && message.message == MessageKeyUp && message.wParam == 'Z',
          "the next poll hands out the release");
    Check(message.window == second, "the release is for the window that has the focus");
    seenMessages.clear();
    DispatchWindowMessage(message);
    Check(Seen(second, MessageKeyUp, 'Z'), "and reaches its procedure");
    DestroyDisplayWindow(second);
    DrainMessages();
}

// A key the window holds while it is minimised stays held, though the keyboard shows it up,
// until the window is active again: the let-go scan does not run while it is minimised.
static void CheckNoReleaseMadeUpWhileMinimised(WindowHandle window) {
    std::printf("-- a key held while minimised\n");
    HWND own = reinterpret_cast<HWND>(window);
    Activate(own);
    DrainMessages();
    ShowWindow(own, SW_MINIMIZE);
    DrainMessages();
    Check(IsIconic(own) != FALSE, "the window is minimised");
    seenMessages.clear();
    PostMessageA(own, WM_KEYDOWN, VK_RIGHT, 1);
    for (int pass = 0; pass < 5; ++pass) DrainMessages();
    Check(Seen(window, MessageKeyDown, KeyRight), "the press reaches the minimised window");
    Check(!Seen(window, MessageKeyUp, KeyRight), "no key-up is made up while it is minimised");
    ShowWindow(own, SW_RESTORE);
    Activate(own);
    DrainMessages();
    DrainMessages();
    Check(Seen(window, MessageKeyUp, KeyRight), "the key is released once it is active again");
}

static bool SeenActivation(WindowHandle window, bool minimised) {
    for (const SeenMessage& seen : seenMessages)
        if (seen.window == window && seen.message == MessageActivate &&
            (HIWORD(seen.wParam) != 0) == minimised)
            return true;
    return false;
}

// The window procedure is told by an activation whenever the window is minimised or shown again,
// also while another window is active, when the platform itself sends none.
static void CheckMinimising(WindowHandle window) {
    std::printf("-- minimised while another window is active\n");
    HWND own = reinterpret_cast<HWND>(window);
    HWND other = CreateWindowExA(0, "STATIC", "other window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700,
                                 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    Activate(other);
    DrainMessages();
    seenMessages.clear();
    ShowWindow(own, SW_MINIMIZE);
    DrainMessages();
    Check(SeenActivation(window, true), "minimising is told as an activation that says so");
    seenMessages.clear();
    ShowWindow(own, SW_SHOWNOACTIVATE);
    DrainMessages();
    Check(!IsIconic(own), "the window is shown again without being activated");
    Check(SeenActivation(window, false),
          "showing it again is told as an activation that says it is not minimised");
    DestroyWindow(other);
    Activate(own);
    DrainMessages();
}

// Posts a message to a thread after a pause, or at once when asked to stop; used to end a wait
// that would not end by itself, and to bring input to one that must wait for it.
struct DelayedPost {
    DWORD thread;
    DWORD pauseMs;
    HANDLE stop;
    volatile LONG posted;
};

static DWORD WINAPI PostAfterPause(void* argument) {
    DelayedPost& post = *static_cast<DelayedPost*>(argument);
    WaitForSingleObject(post.stop, post.pauseMs);
    InterlockedExchange(&post.posted, 1);
    PostThreadMessageA(post.thread, WM_NULL, 0, 0);
    return 0;
}

// Waits for a message with a helper thread that posts one after pauseMs; returns whether the
// helper had posted by the time the wait returned.
static bool WaitEndedByPost(DWORD pauseMs) {
    DelayedPost post = {GetCurrentThreadId(), pauseMs, CreateEventA(nullptr, TRUE, FALSE, nullptr),
                        0};
    HANDLE helper = CreateThread(nullptr, 0, PostAfterPause, &post, 0, nullptr);
    WaitForMessage();
    bool posted = InterlockedCompareExchange(&post.posted, 0, 0) != 0;
    SetEvent(post.stop);
    WaitForSingleObject(helper, INFINITE);
    CloseHandle(helper);
    CloseHandle(post.stop);
    DrainMessages();
    return posted;
}

// A wait returns at once while a message is pending, also one that a poll has seen and left;
// with nothing pending it lasts until a message comes (a minimised viewer must not spin).
static void CheckWaiting() {
    std::printf("-- waiting for messages\n");
    DrainMessages();
    PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
    Check(!WaitEndedByPost(20000), "a wait returns at once while a message is pending");
    WindowMessage message = {};
    PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
    PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
    PollMessage(message);
    Check(!WaitEndedByPost(20000),
          "a wait returns at once while a message that a poll has seen is still pending");
    Check(WaitEndedByPost(300), "with no message pending, a wait lasts until one comes");
}

// The backend's calls of MessageBoxA come here (the import's pointer is defined here, so the
// linker takes it before user32's), are recorded and go on to user32's. Wine makes every box it
// activates the foreground window, so the request for the foreground shows only in the call.
static UINT lastBoxStyle = 0;

static int WINAPI RecordingMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
    lastBoxStyle = style;
    using MessageBoxFunction = int(WINAPI*)(HWND, LPCSTR, LPCSTR, UINT);
    auto real = reinterpret_cast<MessageBoxFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "MessageBoxA")));
    return real(owner, text, caption, style);
}

extern "C" {
int(WINAPI* __imp_MessageBoxA)(HWND, LPCSTR, LPCSTR, UINT) = RecordingMessageBox;
}

// What a box looked like while it showed, seen from a timer that then answers it.
struct BoxSight {
    const char* caption;
    bool shown, foreground, focused;
};
static BoxSight boxSight = {};

static void CALLBACK LookAtBox(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = FindWindowA("#32770", boxSight.caption);
    if (!box || !IsWindowVisible(box)) return;
    KillTimer(nullptr, timer);
    boxSight.shown = true;
    boxSight.foreground = GetForegroundWindow() == box;
    HWND focus = GetFocus();
    boxSight.focused = focus == box || IsChild(box, focus);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
}

// A box shown while no window of the program has the focus, and another program's window is in
// front, becomes the foreground window with the keyboard focus, as one over the program's own
// window does.
static void CheckBoxInFront() {
    std::printf("-- a box while another program's window is in front\n");
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD otherThread = 0;
    HANDLE other = CreateThread(nullptr, 0, RunOtherProgramWindow, ready, 0, &otherThread);
    WaitForSingleObject(ready, 20000);
    Check(GetFocusedWindow() == nullptr, "no window of the program has the focus");
    Check(GetForegroundWindow() != nullptr, "another program's window is in front");
    boxSight = {"backend box", false, false, false};
    SetTimer(nullptr, 0, 50, LookAtBox);
    CheckEqual(AnswerOk,
               ShowMessageBox(nullptr, "text", boxSight.caption, BoxOk | BoxIconExclamation),
               "the box is answered");
    CheckEqual(MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND, lastBoxStyle,
               "the box is asked to come to the foreground, with the buttons and icon given");
    Check(boxSight.shown, "the box shows");
    Check(boxSight.foreground, "the box is the foreground window");
    Check(boxSight.focused, "the box has the keyboard focus");
    PostThreadMessageA(otherThread, WM_QUIT, 0, 0);
    WaitForSingleObject(other, INFINITE);
    CloseHandle(other);
    CloseHandle(ready);
}

static void CheckTeardown(InstanceHandle instance, WindowHandle window,
                          DeviceContextHandle deviceContext, RenderContextHandle context) {
    Check(MakeRenderContextCurrent(nullptr, nullptr), "no context is current any more");
    Check(DeleteRenderContext(context), "the rendering context is deleted");
    Check(ReleaseWindowDeviceContext(window, deviceContext), "the device context is released");
    Check(DestroyDisplayWindow(window), "the window is destroyed");
    Check(!DestroyDisplayWindow(window), "a destroyed window cannot be destroyed again");
    Check(UnregisterWindowClass(className, instance), "the class unregisters after teardown");
}

static bool WriteFile(const char* path, const char* bytes, size_t size) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    bool written = std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

static void CheckFileMapping() {
    WriteFile("backend-test-empty.bin", "", 0);
    WriteFile("backend-test-three.bin", "BM\x7f", 3);
    struct MapCase {
        const char* path;
        bool maps;
        size_t size;
        const char* what;
    };
    const MapCase cases[] = {
        {"backend-test-missing.bin", false, 0, "a missing file is not mapped"},
        {"backend-test-empty.bin", false, 0, "an empty file is not mapped"},
        {"backend-test-three.bin", true, 3, "a file is mapped whole"},
    };
    for (const MapCase& file : cases) {
        const uint8_t* data = nullptr;
        size_t size = 0;
        bool mapped = MapFileReadOnly(file.path, data, size);
        Check(mapped == file.maps && size == file.size, file.what);
        if (!mapped) continue;
        Check(std::memcmp(data, "BM\x7f", 3) == 0, "the mapping holds the file's bytes");
        HANDLE reader = CreateFileA(file.path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        Check(reader != INVALID_HANDLE_VALUE, "other readers can open a mapped file");
        if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
        UnmapFile(data, size);
        Check(DeleteFileA(file.path) != FALSE, "an unmapped file is held open no more");
    }
    DeleteFileA("backend-test-empty.bin");
}

// A setting of the process's manifest, as the system read it: "" where it has none.
static std::wstring ManifestSetting(const wchar_t* space, const wchar_t* name) {
    wchar_t value[64] = {};
    SIZE_T written = 0;
    if (!QueryActCtxSettingsW(0, nullptr, space, name, value, 64, &written)) return L"";
    return value;
}

static bool Holds(const std::vector<char>& bytes, const GUID& id) {
    const char* first = reinterpret_cast<const char*>(&id);
    return std::search(bytes.begin(), bytes.end(), first, first + sizeof id) != bytes.end();
}

// What the system read of the program's manifest as it started the process (the process's own
// activation context): both DPI settings, each in its namespace; Windows 7, 8, 8.1 and 10 (or
// 11) as the versions it is made for, whatever the layout of the record that lists them; the
// common controls 6, which comctl32.dll is then loaded from; and no elevation. Wine makes every
// process aware of each monitor's scaling, with a manifest or without; Windows does only with.
static void CheckManifest() {
    std::printf("-- the application manifest\n");
    Check(ManifestSetting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                          L"dpiAwareness") == L"PerMonitorV2, PerMonitor",
          "the DPI awareness is per monitor, in the second version where there is one");
    Check(ManifestSetting(L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware") ==
              L"true/pm",
          "and per monitor or system-wide for the systems before that setting");
    CheckEqual(DPI_AWARENESS_PER_MONITOR_AWARE,
               GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
               "the process is aware of each monitor's scaling");

    std::vector<char> compatibility(1024);
    SIZE_T size = 0;
    Check(QueryActCtxW(0, nullptr, nullptr, CompatibilityInformationInActivationContext,
                       compatibility.data(), compatibility.size(), &size) != FALSE,
          "the versions it is made for are read");
    compatibility.resize(size);
    const struct {
        GUID id;
        const char* what;
    } versions[] = {
        {{0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}},
         "it is made for Windows 7"},
        {{0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}},
         "it is made for Windows 8"},
        {{0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}},
         "it is made for Windows 8.1"},
        {{0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}},
         "it is made for Windows 10 and 11"},
    };
    for (const auto& version : versions) Check(Holds(compatibility, version.id), version.what);

    char path[MAX_PATH] = {};
    GetModuleFileNameA(LoadLibraryA("comctl32.dll"), path, MAX_PATH);
    CharLowerA(path);
    Check(std::strstr(path, "microsoft.windows.common-controls_6595b64144ccf1df_6.") != nullptr,
          "comctl32.dll comes from the common controls 6");

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION runLevel = {};
    Check(QueryActCtxW(0, nullptr, nullptr, RunlevelInformationInActivationContext, &runLevel,
                       sizeof runLevel, nullptr) != FALSE,
          "the run level is read");
    CheckEqual(ACTCTX_RUN_LEVEL_AS_INVOKER, runLevel.RunLevel, "it runs as its invoker");
    CheckEqual(0, runLevel.UiAccess, "without access to other programs' windows");
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "modes") == 0) {
        CheckModeReturn();
        std::printf("%d checks failed\n", failures);
        return failures == 0 ? 0 : 1;
    }
    CheckManifest();
    InstanceHandle instance = GetProgramInstance();
    CheckClassRegistration(instance);
    CheckWindowFrames();
    CheckDisplayModes();
    WindowHandle window = CheckWindowCreation(instance);
    if (!window) return 1;
    DeviceContextHandle deviceContext = GetWindowDeviceContext(window);
    Check(deviceContext != nullptr, "the window's device context is got");
    RenderContextHandle context = CheckRenderContext(deviceContext);
    CheckFront(window);
    CheckFont(deviceContext);
    CheckReleaseAtActivation(window);
    CheckReleaseOfLostKeyUp(window);
    CheckReleaseUnderAnotherState(window);
    CheckKeySequences(window);
    CheckMinimising(window);
    CheckNoReleaseMadeUpWhileMinimised(window);
    CheckReleaseHeldAcrossADestroy(instance);
    Activate(reinterpret_cast<HWND>(window));
    CheckMessages(window);
    CheckTeardown(instance, window, deviceContext, context);
    CheckBoxInFront();
    CheckWaiting();
    CheckFileMapping();
    std::printf("%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
