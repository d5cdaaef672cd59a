// The display window's message handler: held keys, minimised state, size changes, the close
// request, and refused screen-saver and monitor power-down requests.
#include "platform/window_procedure.h"

#include "platform/viewport.h"
#include "platform/window_state.h"

static uint32_t LowWord(uintptr_t value) { return static_cast<uint32_t>(value & 0xFFFF); }
static uint32_t HighWord(uintptr_t value) { return static_cast<uint32_t>((value >> 16) & 0xFFFF); }

static void SetKey(uintptr_t virtualKey, bool held) {
    if (virtualKey < 256) keyDown[virtualKey] = held;
}

intptr_t WindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case MessageActivate:
        windowActive = HighWord(wParam) == 0;
        return 0;
    case MessageSysCommand:
        if (wParam == SysCommandScreenSave || wParam == SysCommandMonitorPower) return 0;
        break;
    case MessageClose:
        PostQuit(0);
        return 0;
    case MessageKeyDown:
        SetKey(wParam, true);
        return 0;
    case MessageKeyUp:
        SetKey(wParam, false);
        return 0;
    case MessageSize:
        // A size notification during window creation comes before any context is current;
        // the open sets the projection for the requested size afterwards.
        if (renderContextCurrent) {
            uintptr_t size = static_cast<uintptr_t>(lParam);
            ResizeViewport(static_cast<int32_t>(LowWord(size)),
                           static_cast<int32_t>(HighWord(size)));
        }
        return 0;
    default:
        break;
    }
    return DefaultWindowProcedure(window, message, wParam, lParam);
}
