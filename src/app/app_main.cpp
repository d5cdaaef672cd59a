// The start-up question and the frame loop: one window message per pass, or, when none is
// waiting, one drawn and presented frame followed by the keyboard controls and the F1 rebuild;
// minimised with no key held, the loop waits for the next message.
#include "app/app_main.h"

#include <algorithm>
#include <iterator>

#include "platform/display_window.h"
#include "platform/window_state.h"
#include "scene/controls.h"
#include "scene/scene.h"

static const char* const windowTitle = "Korvintasel 1.4";

bool AskFullscreen() {
    int answer = ShowMessageBox(nullptr, "Would You Like To Run In Fullscreen Mode?",
                                "Start FullScreen?", BoxYesNo | BoxIconQuestion);
    // Only an explicit No selects windowed mode; a box that cannot be shown keeps fullscreen.
    return answer != AnswerNo;
}

bool OpenProgramWindow() {
    return OpenDisplayWindow(windowTitle, windowWidth, windowHeight, colorBits, fullscreenMode);
}

bool ApplyFullscreenKey() {
    if (!keyDown[KeyF1]) return true;
    keyDown[KeyF1] = false;
    CloseDisplayWindow();
    fullscreenMode = !fullscreenMode;
    return OpenProgramWindow();
}

// Draws one frame while the window is not minimised, unless Escape asks to end.
static void DrawOrEnd(bool& done) {
    if (!windowActive) return;
    if (keyDown[KeyEscape]) {
        done = true;
        return;
    }
    RenderFrame();
    PresentFrame(deviceContext);
}

static bool AnyKeyHeld() {
    return std::any_of(std::begin(keyDown), std::end(keyDown), [](bool held) { return held; });
}

// Minimised with no key held, every further idle pass would draw nothing and its controls would
// find no key: nothing anyone can see changes until a message comes, so the loop waits for one
// instead of spinning. A held key acts in every idle pass, so then the loop goes straight on.
static void WaitWhileNothingCanChange() {
    if (!windowActive && !AnyKeyHeld()) WaitForMessage();
}

bool RunLoopPass(bool& done, int& exitCode) {
    WindowMessage message = {};
    if (PollMessage(message)) {
        if (message.message == MessageQuit) {
            done = true;
            exitCode = static_cast<int>(message.wParam);
        } else {
            TranslateKeyMessage(message);
            DispatchWindowMessage(message);
        }
        return true;
    }
    DrawOrEnd(done);
    ApplyControlKeys();
    if (!ApplyFullscreenKey()) return false;
    WaitWhileNothingCanChange();
    return true;
}

// The status of a run that could not go on, or whose teardown reported a failed release: a
// script or launcher that starts the viewer can tell that it did not run its course.
static const int failureExitCode = 1;

// Runs until the quit message or Escape; returns the exit code. Escape ends with 0; only a quit
// message carries a code of its own, unless a teardown of the run failed.
static int RunFrameLoop() {
    bool done = false;
    int exitCode = 0;
    for (;;) {
        if (done) {
            CloseDisplayWindow();
            return teardownFailed ? failureExitCode : exitCode;
        }
        if (!RunLoopPass(done, exitCode)) return failureExitCode;
    }
}

int AppMain(InstanceHandle, InstanceHandle, const char*, int) {
    if (!AskFullscreen()) fullscreenMode = false;
    if (!OpenProgramWindow()) return failureExitCode;
    return RunFrameLoop();
}
