// Win32 backend: the message queue (polled through the layer's shared rule for key presses, each
// key message first made the one its key's press made), waiting for it, translation, dispatch and
// the default procedure on user32.
#include "platform/win32/win32_backend.h"

#include "platform/message_poll.h"

// The platform's record for a message the layer handed back; time and cursor position are not
// kept by the layer and are not needed to translate or dispatch.
static MSG ToPlatformMessage(const WindowMessage& message) {
    MSG platformMessage = {};
    platformMessage.hwnd = ToWindow(message.window);
    platformMessage.message = message.message;
    platformMessage.wParam = message.wParam;
    platformMessage.lParam = message.lParam;
    return platformMessage;
}

static bool TakePlatformMessage(WindowMessage& message) {
    MSG platformMessage;
    if (!PeekMessageA(&platformMessage, nullptr, 0, 0, PM_REMOVE))
        return TakeReleaseOfKeyLetGo(message);
    message.window = reinterpret_cast<WindowHandle>(platformMessage.hwnd);
    message.message = platformMessage.message;
    message.wParam = platformMessage.wParam;
    message.lParam = platformMessage.lParam;
    RecallKeyPress(message);
    return true;
}

bool PollMessage(WindowMessage& message) {
    return PollMessageSeeingPresses(message, TakePlatformMessage);
}

void TranslateKeyMessage(const WindowMessage& message) {
    MSG platformMessage = ToPlatformMessage(message);
    TranslateMessage(&platformMessage);
}

intptr_t DispatchWindowMessage(const WindowMessage& message) {
    MSG platformMessage = ToPlatformMessage(message);
    return DispatchMessageA(&platformMessage);
}

intptr_t DefaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam) {
    return DefWindowProcA(ToWindow(window), message, wParam, lParam);
}

void PostQuit(int exitCode) { PostQuitMessage(exitCode); }

// Returns at once while the poll holds a release back, or while a message that an earlier poll
// saw is still queued (WaitMessage would wait then).
void WaitForMessage() {
    if (!ReleaseHeldBack())
        MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}
