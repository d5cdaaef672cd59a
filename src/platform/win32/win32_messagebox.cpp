// Win32 backend: message boxes on user32.
#include "platform/win32/win32_backend.h"

#include <cstdio>

// A box shown while no window of this program has the keyboard focus is brought to the
// foreground, so that it takes the keys at once, as a box over the program's own window does.
int ShowMessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t flags) {
    UINT style = flags;
    if (GetFocus() == nullptr) style |= MB_SETFOREGROUND;
    int answer = MessageBoxA(ToWindow(owner), text, caption, style);
    if (answer == 0) std::fprintf(stderr, "%s: %s\n", caption, text);
    return answer;
}
