// Win32 backend: the keys the program's windows were told are down and that the keyboard's state
// shows up are released while a window of the program is active; a key held all along stays
// held, and no press is ever made up.
#include "platform/win32/win32_backend.h"

// The keys the program's windows were last told are down. The viewer has one window at a time,
// and a key held across a rebuild stays held for the next window, as keyDown does.
static bool keysDown[256] = {};
// The program's window that is active, or null while none is.
static HWND activeWindow = nullptr;

void FollowKeyMessage(UINT message, WPARAM wParam) {
    if (wParam >= 256) return;
    if (message == WM_KEYDOWN) keysDown[wParam] = true;
    else if (message == WM_KEYUP) keysDown[wParam] = false;
}

void FollowActivation(HWND window, WPARAM wParam) {
    activeWindow = LOWORD(wParam) == WA_INACTIVE ? nullptr : window;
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
    for (int key = 0; key < 256; ++key) {
        if (!keysDown[key] || (GetAsyncKeyState(key) & 0x8000)) continue;
        keysDown[key] = false;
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
