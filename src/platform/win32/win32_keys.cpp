// Win32 backend: what the backend keeps of the keyboard. Each held key's record, by its scan
// code, makes its repeats and its release the messages its press made, whatever modifiers or
// locks changed meanwhile; the keys the program's windows were told are down and that the
// keyboard's state shows up are released while a window of the program is active. A key held all
// along stays held, and no press is ever made up.
#include "platform/win32/win32_backend.h"

// Key-message lParam bits: the scan code with the extended-key bit, and the key was down before.
constexpr unsigned scanCodeShift = 16;
constexpr unsigned physicalKeys = 0x200;
constexpr LPARAM keyWasDown = LPARAM(1) << 30;

// By scan code and extended-key bit: the message (WM_KEYDOWN or WM_SYSKEYDOWN) and virtual key
// of the press of the key held there; key 0 while it is up.
struct HeldPress {
    UINT message;
    WPARAM key;
};
static HeldPress pressOfPhysicalKey[physicalKeys] = {};

// The keys the program's windows were last told are down. The viewer has one window at a time,
// and a key held across a rebuild stays held for the next window, as keyDown does.
static bool keysDown[256] = {};
// The program's window that is active and not minimised, or null while none is.
static HWND activeWindow = nullptr;

// Win32 names a key's release under the state of the moment: with Alt held the release of a key
// pressed alone is a system key-up, which leaves keyDown set, and with NumLock changed a keypad
// key comes up as another virtual key than it went down as. So a key whose press was a key-down is
// released by the key-up of the same virtual key, whatever state holds then, and its repeats keep
// that virtual key: a repeat under Alt stays a system key-down, which sets nothing and tells the
// default procedure that Alt was not tapped alone. A system key-down sets nothing, and its repeats
// and release pass as they come, until a repeat comes as a key-down (Alt let go): from then on the
// key is held as that press. The key-was-down bit cannot tell a repeat, since the platform sets it
// by the virtual key: the repeat of keypad 4 after NumLock has changed comes without it. A message
// without a scan code names no physical key (a program posted it) and passes as it is.
void RecallKeyPress(WindowMessage& message) {
    bool press = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    bool release = message.message == WM_KEYUP || message.message == WM_SYSKEYUP;
    unsigned physicalKey = (static_cast<uintptr_t>(message.lParam) >> scanCodeShift) & 0x1FF;
    if ((!press && !release) || (physicalKey & 0xFF) == 0) return;
    HeldPress& held = pressOfPhysicalKey[physicalKey];
    bool heldAsKeyDown = held.key != 0 && held.message == WM_KEYDOWN;
    if (release) {
        if (heldAsKeyDown) {
            message.message = WM_KEYUP;
            message.wParam = held.key;
        }
        held = {};
    } else if (heldAsKeyDown) {
        message.wParam = held.key;
        message.lParam |= keyWasDown;
    } else if (held.key == 0 || message.message == WM_KEYDOWN) {
        held = {message.message, message.wParam};
    }
}

void FollowKeyMessage(UINT message, WPARAM wParam) {
    if (wParam >= 256) return;
    if (message == WM_KEYDOWN) keysDown[wParam] = true;
    else if (message == WM_KEYUP) keysDown[wParam] = false;
}

// A minimised window is not active for the let-go scan: the keyboard is not its own then.
void FollowActivation(HWND window, WPARAM wParam) {
    bool active = LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0;
    activeWindow = active ? window : nullptr;
}

static void ForgetPressesOf(WPARAM key) {
    for (HeldPress& held : pressOfPhysicalKey)
        if (held.key == key) held = {};
}

// A system key whose release went to another program's window set nothing to release, but its
// record would make the key's next press a repeat of it: it is forgotten once the keyboard shows
// the key up.
static void ForgetSystemKeysLetGo() {
    for (HeldPress& held : pressOfPhysicalKey)
        if (held.message == WM_SYSKEYDOWN && held.key != 0 &&
            !(GetAsyncKeyState(static_cast<int>(held.key)) & 0x8000))
            held = {};
}

// A key let go while another program's window had the focus sends its key-up there, and one let
// go while F1 rebuilt the window may send it nowhere: Wine hands a press that comes as the old
// window goes to the new one and drops the release, although its record of the keyboard has the
// key up. So while a window is active, every poll that finds no message reads the keyboard's
// state for each key held, and releases the first one found up. A key let go while no window of
// the program was active is released that way once one is active again: the platform may take
// the input events that came with the activation only after the first such poll, and Wine brings
// its record of the keyboard up to date from the X server's only as it takes them.
bool TakeReleaseOfKeyLetGo(WindowMessage& message) {
    if (!activeWindow) return false;
    ForgetSystemKeysLetGo();
    for (int key = 0; key < 256; ++key) {
        if (!keysDown[key] || (GetAsyncKeyState(key) & 0x8000)) continue;
        keysDown[key] = false;
        ForgetPressesOf(static_cast<WPARAM>(key));
        UINT scanCode = MapVirtualKeyA(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
        message.window = reinterpret_cast<WindowHandle>(activeWindow);
        message.message = WM_KEYUP;
        message.wParam = static_cast<uintptr_t>(key);
        // A key-up of a key that was down: repeat count 1, previous state and transition set.
        message.lParam = static_cast<intptr_t>(0xC0000001u | ((scanCode & 0xFF) << 16));
        return true;
    }
    return false;
}
