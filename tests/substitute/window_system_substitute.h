// Control of the substitute window-system backend by the tests: what was called, which call to
// fail, which messages to play and how to answer message boxes.
#pragma once

#include <string>
#include <vector>

#include "platform/window_system.h"

// One service call as recorded, e.g. {"ShowMessageBox", "owner=none text=Window Creation Error.
// caption=ERROR flags=0x30"}. The argument text is the substitute's own; each service documents
// what it records next to its implementation.
struct SubstituteCall {
    std::string service;
    std::string arguments;
};

struct SubstituteBox {
    WindowHandle owner;
    std::string text;
    std::string caption;
    uint32_t flags;
};

// Forgets every recorded call, failure, queued message and answer, destroys the substitute's
// windows and contexts, and starts again as a freshly started program would find the platform.
void ResetSubstitute();

const std::vector<SubstituteCall>& SubstituteCalls();
// The services called, in order, without their arguments.
std::vector<std::string> SubstituteServiceNames();
const std::vector<SubstituteBox>& SubstituteBoxes();

// Makes the nth next call (1 = the very next) of the named service fail as the platform's would.
void FailService(const std::string& service, int nth = 1);
// The display offers no mode of the requested size: ChangeDisplayMode fails.
void RefuseDisplayModes(bool refuse);

// Answers for the next message boxes, in order; a box without a queued answer gets AnswerNone.
void QueueBoxAnswer(int answer);

// Messages that PollMessage returns, in order, after any the substitute generates itself. A null
// window is replaced by the display window existing when the message is taken.
void QueueMessage(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0,
                  WindowHandle window = nullptr);
// Called at the start of every PollMessage, with the number of that call (from 1); lets a test
// script what happens pass by pass (queue a key, look at state). Null to stop.
void SetPollHook(void (*hook)(int pollNumber));

// The display window the substitute created last, or null.
WindowHandle SubstituteWindow();
// True while the substitute's display is switched to a fullscreen mode; the cursor's visibility.
bool SubstituteDisplaySwitched();
bool SubstituteCursorVisible();
