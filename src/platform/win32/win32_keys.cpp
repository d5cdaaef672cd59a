// Win32 backend: the keys let go while no window of the program was active are released once one
// is active again, read from the keyboard's state; a key held all along stays held, and no press
// is ever made up.
#include "platform/win32/win32_backend.h"

// The keys the program's windows were last told are down. The viewer has one window at a time,
// and a key held across a rebuild stays held for the next window, as keyDown does.
static bool keysDown[256] = {};
// The window activated last, while the keyboard has not been read since.
static HWND activatedWindow = nullptr;

void FollowKeyMessage(UINT message, WPARAM wParam) {
    if (wParam >= 256) return;
    if (message == WM_KEYDOWN) keysDown[wParam] = true;
    else if (message == WM_KEYUP) keysDown[wParam] = false;
}

// A key let go while another program's window had the focus, or while the window was being
// rebuilt, sends its key-up elsewhere or nowhere. The keyboard's state is read at the first poll
// that finds no message after the activation, once the platform has taken every input event that
// came with it: Wine brings its record of the keyboard up to date from the X server's only then.
void FollowActivation(HWND window, WPARAM wParam) {
    if (LOWORD(wParam) != WA_INACTIVE) activatedWindow = window;
}

bool TakeReleaseAfterActivation(WindowMessage& message) {
    if (!activatedWindow) return false;
    for (int key = 0; key < 256; ++key) {
        if (!keysDown[key] || (GetAsyncKeyState(key) & 0x8000)) continue;
        keysDown[key] = false;
        UINT scanCode = MapVirtualKeyA(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
        message.window = reinterpret_cast<WindowHandle>(activatedWindow);
        message.message = WM_KEYUP;
        message.wParam = static_cast<uintptr_t>(key);
        // A key-up of a key that was down: repeat count 1, previous state and transition set.
        message.lParam = static_cast<intptr_t>(0xC0000001u | ((scanCode & 0xFF) << 16));
        return true;
    }
    activatedWindow = nullptr;
    return false;
}
