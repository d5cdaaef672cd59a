// The program's entry and its frame loop.
#pragma once

#include "platform/window_system.h"

// Asks whether to run fullscreen: false only for an explicit No.
bool AskFullscreen();

// Opens the display window with the program's title, size and colour depth in fullscreenMode.
bool OpenProgramWindow();

// The F1 control: rebuilds the window in the other mode while F1 is held, clearing its entry;
// false when the new window cannot be opened.
bool ApplyFullscreenKey();

// One pass of the frame loop: one pending message handled, or, when none is waiting, one frame
// drawn (unless minimised or Escape sets done) and the controls and F1 applied, after which a
// minimised window with no key held waits for the next message. A quit message sets done and
// exitCode. False when F1's rebuild failed; nothing is left to close then.
bool RunLoopPass(bool& done, int& exitCode);

// Asks whether to run fullscreen, opens the display window and runs the frame loop until the user
// quits; returns the exit code: the quit message's code (0 after Escape), or 1 when a window
// could not be opened or a teardown reported a failed release. The four arguments of the
// platform's entry are not used.
int AppMain(InstanceHandle instance, InstanceHandle previousInstance, const char* commandLine,
            int showCommand);
