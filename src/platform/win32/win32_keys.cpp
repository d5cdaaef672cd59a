// Win32 backend: the keys let go while no window of the program was active are released once one
// is active again, read from the keyboard's state; a key held all along stays held, and no press
// is ever made up.
#include "platform/win32/win32_backend.h"

// The keys the program's windows were last told are down, and of them those that were down when
// the program's window last stopped being active. The viewer has one window at a time, and a key
// held across a rebuild stays held for the next window, as keyDown does.
static bool keysDown[256] = {};
static bool heldWhileInactive[256] = {};
// The window activated last, while a key held from before may still have to be released.
static HWND activatedWindow = nullptr;

void FollowKeyMessage(UINT message, WPARAM wParam) {
    if (wParam >= 256) return;
    if (message == WM_KEYDOWN) keysDown[wParam] = true;
    else if (message == WM_KEYUP) keysDown[wParam] = false;
    heldWhileInactive[wParam] = false;
}

// A key let go while another program's window had the focus, or while the window was being
// rebuilt, sends its key-up elsewhere or nowhere. Once a window is active again, every poll that
// finds no message reads the keyboard's state for the keys held from before, until each is found
// up (and released) or pressed again: the platform may take the input events that came with the
// activation only after the first such poll, and Wine brings its record of the keyboard up to
// date from the X server's only as it takes them.
void FollowActivation(HWND window, WPARAM wParam) {
    if (LOWORD(wParam) == WA_INACTIVE) {
        activatedWindow = nullptr;
        for (int key = 0; key < 256; ++key) heldWhileInactive[key] = keysDown[key];
    } else {
        activatedWindow = window;
    }
}

bool TakeReleaseAfterActivation(WindowMessage& message) {
    if (!activatedWindow) return false;
    bool stillHeld = false;
    for (int key = 0; key < 256; ++key) {
        if (!heldWhileInactive[key]) continue;
        if (GetAsyncKeyState(key) & 0x8000) {
            stillHeld = true;
            continue;
        }
        keysDown[key] = heldWhileInactive[key] = false;
        UINT scanCode = MapVirtualKeyA(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
        message.window = reinterpret_cast<WindowHandle>(activatedWindow);
        message.message = WM_KEYUP;
        message.wParam = static_cast<uintptr_t>(key);
        // A key-up of a key that was down: repeat count 1, previous state and transition set.
        message.lParam = static_cast<intptr_t>(0xC0000001u | ((scanCode & 0xFF) << 16));
        return true;
    }
    if (!stillHeld) activatedWindow = nullptr;
    return false;
}
