// The program's entry and its frame loop.
#pragma once

#include "platform/window_system.h"

// Asks whether to run fullscreen, opens the display window and runs the frame loop until the user
// quits; returns the exit code. The four arguments of the platform's entry are not used.
int AppMain(InstanceHandle instance, InstanceHandle previousInstance, const char* commandLine,
            int showCommand);
