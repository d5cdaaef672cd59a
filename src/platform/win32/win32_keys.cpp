// Win32 backend: what the backend keeps of the keyboard. Each key is held in the record of held
// keys by its scan code and extended-key bit, which makes its repeats and its release the messages
// its press made, whatever modifiers or locks changed meanwhile; the keys the program's windows
// were told are down and that the keyboard's state shows up are released while a window of the
// program is active. A key held all along stays held, and no press is ever made up.
#include "platform/key_record.h"
#include "platform/win32/win32_backend.h"

// Key-message lParam bits: the scan code with the extended-key bit, and the key was down before.
constexpr unsigned scanCodeShift = 16;
constexpr uintptr_t scanCodeWithExtendedBit = 0x1FF;
constexpr LPARAM keyWasDown = LPARAM(1) << 30;

// The keys the program's windows were last told are down. The viewer has one window at a time,
// and a key held across a rebuild stays held for the next window, as keyDown does.
static bool keysDown[256] = {};
// The program's window that is active and not minimised, or null while none is.
static HWND activeWindow = nullptr;

// A key message's physical key: its scan code with the extended-key bit (keypad 4 and Left share
// the scan code 0x4B, Left with the bit). A message without a scan code names no physical key.
static PhysicalKey PhysicalKeyOf(LPARAM lParam) {
    return static_cast<PhysicalKey>((static_cast<uintptr_t>(lParam) >> scanCodeShift) &
                                    scanCodeWithExtendedBit);
}

// The record gives each press its press's virtual key and the key-was-down bit, which the
// platform sets by the virtual key, so that the repeat of keypad 4 after NumLock has changed
// comes without it. A release of a key held as a key-down is the key-up of its virtual key; any
// other release passes as it comes (a system key-up of Alt goes to the default procedure as the
// platform made it). A message without a scan code (a program posted it) passes as it is.
void RecallKeyPress(WindowMessage& message) {
    bool press = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    bool release = message.message == WM_KEYUP || message.message == WM_SYSKEYUP;
    PhysicalKey key = PhysicalKeyOf(message.lParam);
    if ((!press && !release) || (key & 0xFF) == 0) return;
    if (press) {
        KeyMessage recalled = RecordKeyPress(key, static_cast<uint32_t>(message.wParam),
                                             message.message == WM_SYSKEYDOWN);
        message.wParam = recalled.virtualKey;
        if (recalled.wasDown) message.lParam |= keyWasDown;
        return;
    }
    KeyMessage recalled = {};
    if (RecordKeyRelease(key, recalled) && recalled.message == MessageKeyUp) {
        message.message = WM_KEYUP;
        message.wParam = recalled.virtualKey;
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

static bool KeyboardHoldsVirtualKey(PhysicalKey, uint32_t virtualKey) {
    return (GetAsyncKeyState(static_cast<int>(virtualKey)) & 0x8000) != 0;
}

// The key-up of a key that was down, for the active window: repeat count 1, previous state and
// transition set, the scan code with the extended-key bit.
static void MakeKeyUp(WindowMessage& message, uint32_t virtualKey, PhysicalKey key) {
    message.window = reinterpret_cast<WindowHandle>(activeWindow);
    message.message = WM_KEYUP;
    message.wParam = virtualKey;
    message.lParam = static_cast<intptr_t>(0xC0000001u | (key << scanCodeShift));
    keysDown[virtualKey & 0xFF] = false;
}

// A key let go while another program's window had the focus sends its key-up there, and one let
// go while F1 rebuilt the window may send it nowhere: Wine hands a press that comes as the old
// window goes to the new one and drops the release, although its record of the keyboard has the
// key up. So while a window is active, every poll that finds no message reads the keyboard's
// state, and releases the first key found up: of the record's keys first (a system key among them
// set nothing and is only forgotten, so that its next press is a first press), then of the keys
// the windows were told are down that the record no longer holds (a program posted the key-down,
// or the release went to another window of the program). A key let go while no window of
// the program was active is released that way once one is active again: the platform may take the
// input events that came with the activation only after the first such poll, and Wine brings its
// record of the keyboard up to date from the X server's only as it takes them.
bool TakeReleaseOfKeyLetGo(WindowMessage& message) {
    if (!activeWindow) return false;
    KeyMessage release = {};
    PhysicalKey key = 0;
    while (TakeKeyLetGo(KeyboardHoldsVirtualKey, release, key)) {
        if (release.message != MessageKeyUp) continue;
        MakeKeyUp(message, release.virtualKey, key);
        return true;
    }
    for (uint32_t virtualKey = 0; virtualKey < 256; ++virtualKey) {
        if (!keysDown[virtualKey] || KeyboardHoldsVirtualKey(0, virtualKey)) continue;
        UINT scanCode = MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC);
        MakeKeyUp(message, virtualKey, scanCode & 0xFF);
        return true;
    }
    return false;
}
