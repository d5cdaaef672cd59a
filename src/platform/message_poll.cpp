// The window-system layer's poll rule shared by the backends: every key press is looked at by an
// idle pass before its release is handed out.
#include "platform/message_poll.h"

#include <algorithm>
#include <iterator>

// Keys whose press was handed out since the last poll that found nothing pending.
static bool pressUnseen[256];
// A release taken from the platform and held back for one idle pass.
static WindowMessage heldRelease;
static bool releaseHeld = false;

static bool IsReleaseOfUnseenPress(const WindowMessage& message) {
    return message.message == MessageKeyUp && message.wParam < 256 && pressUnseen[message.wParam];
}

static bool ReportIdle() {
    std::fill(std::begin(pressUnseen), std::end(pressUnseen), false);
    return false;
}

// While the backend waits inside the platform (showing a fullscreen window waits up to 100 ms for
// the window manager, and the open goes on to build the textures and glyphs) the window may have
// the keyboard already, and a key typed then reaches the queue with its release: handed out one
// after the other, both would be handled before any idle pass, and the key would never act. The
// held-back release goes to the window that has the keyboard focus by the time it is handed out,
// where the platform sends a key's release: when that idle pass rebuilt the window, that is the
// new one, the old one being gone.
bool PollMessageSeeingPresses(WindowMessage& message, PlatformMessageTaker takePlatformMessage) {
    if (releaseHeld) {
        releaseHeld = false;
        message = heldRelease;
        if (WindowHandle focused = GetFocusedWindow()) message.window = focused;
        return true;
    }
    if (!takePlatformMessage(message)) return ReportIdle();
    if (IsReleaseOfUnseenPress(message)) {
        heldRelease = message;
        releaseHeld = true;
        return ReportIdle();
    }
    if (message.message == MessageKeyDown && message.wParam < 256)
        pressUnseen[message.wParam] = true;
    return true;
}

bool ReleaseHeldBack() { return releaseHeld; }
