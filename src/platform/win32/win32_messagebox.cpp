// Win32 backend: message boxes on user32.
#include "platform/win32/win32_backend.h"

#include <cstdio>

int ShowMessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t flags) {
    int answer = MessageBoxA(ToWindow(owner), text, caption, flags);
    if (answer == 0) std::fprintf(stderr, "%s: %s\n", caption, text);
    return answer;
}
