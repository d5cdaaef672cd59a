// The start-up question and the frame loop: one window message per pass, or, when none is
// waiting, one drawn and presented frame followed by the keyboard controls and the F1 rebuild.
#include "app/app_main.h"

#include "platform/display_window.h"
#include "scene/controls.h"
#include "scene/scene.h"

static const char* const windowTitle = "Korvintasel 1.4";

static bool AskFullscreen() {
    int answer = ShowMessageBox(nullptr, "Would You Like To Run In Fullscreen Mode?",
                                "Start FullScreen?", BoxYesNo | BoxIconQuestion);
    // Only an explicit No selects windowed mode; a box that cannot be shown keeps fullscreen.
    return answer != AnswerNo;
}

static bool OpenProgramWindow() {
    return OpenDisplayWindow(windowTitle, windowWidth, windowHeight, colorBits, fullscreenMode);
}

// F1 rebuilds the window with the other mode; false when the new window cannot be opened.
static bool ApplyFullscreenKey() {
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

// Runs until the quit message or Escape; returns the exit code.
static int RunFrameLoop() {
    WindowMessage message = {};
    bool done = false;
    // Escape ends with 0; only a quit message carries a code of its own.
    int exitCode = 0;
    for (;;) {
        if (done) {
            CloseDisplayWindow();
            return exitCode;
        }
        if (PollMessage(message)) {
            if (message.message == MessageQuit) {
                done = true;
                exitCode = static_cast<int>(message.wParam);
            } else {
                TranslateKeyMessage(message);
                DispatchWindowMessage(message);
            }
            continue;
        }
        DrawOrEnd(done);
        ApplyControlKeys();
        if (!ApplyFullscreenKey()) return 0;
    }
}

int AppMain(InstanceHandle, InstanceHandle, const char*, int) {
    if (!AskFullscreen()) fullscreenMode = false;
    if (!OpenProgramWindow()) return 0;
    return RunFrameLoop();
}
