// Control of the substitute window-system backend by the tests: what was called, which call to
// fail, which messages to play and how to answer message boxes.
#pragma once

#include <string>
#include <vector>

#include "platform/window_system.h"

// One service call as recorded, e.g. {"ShowMessageBox", "owner=none text=Window Creation Error.
// caption=ERROR flags=0x30"}. The argument text is the substitute's own; each service documents
// what it records next to its implementation. Handles are written by number in the order the
// substitute made them since the last reset ("window=1", "dc=2", "rc=1"), or "none" when null;
// "unknown" for a handle the substitute did not make; the program's instance is "instance=program";
// flags and styles in lower-case hexadecimal.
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

// The frame that AdjustWindowFrame adds around the client area of a window with a caption
// (StyleOverlappedWindow); a popup window has none.
constexpr int32_t substituteFrameWidth = 8;
constexpr int32_t substituteCaptionHeight = 23;

// Forgets every recorded call, failure, queued message and answer, destroys the substitute's
// windows and contexts, and starts again as a freshly started program would find the platform.
void ResetSubstitute();

const std::vector<SubstituteCall>& SubstituteCalls();
// The services called, in order, without their arguments.
std::vector<std::string> SubstituteServiceNames();
// The argument strings of every call of one service, in order.
std::vector<std::string> SubstituteArguments(const std::string& service);
int SubstituteCallCount(const std::string& service);
const std::vector<SubstituteBox>& SubstituteBoxes();

// Makes the nth next call (1 = the very next) of the named service fail as the platform's would:
// a null handle, 0 or false, with no other effect (a failed UnmapFile still releases the mapping:
// it reports a file that shrank while mapped). Services without a result cannot fail.
void FailService(const std::string& service, int nth = 1);
// The display offers no mode of the requested size: ChangeDisplayMode fails.
void RefuseDisplayModes(bool refuse);

// Answers for the next message boxes, in order; a box without a queued answer gets AnswerNone.
void QueueBoxAnswer(int answer);

// Messages that PollMessage returns, in order, after any the substitute generates itself. A null
// window is replaced by the display window existing when the message is taken. As on Win32, the
// quit message that PostQuit posts comes only once no other message is pending, and the messages
// of a window are dropped when it is destroyed.
void QueueMessage(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0,
                  WindowHandle window = nullptr);
// Called at the start of every PollMessage, with the number of that call (from 1); lets a test
// script what happens pass by pass (queue a key, look at state). Null to stop.
void SetPollHook(void (*hook)(int pollNumber));
// What DefaultWindowProcedure returns from now on (0 after a reset), so that a test can tell
// its result from the window procedure's own.
void SetDefaultWindowResult(intptr_t result);
// Messages waiting for PollMessage, the quit message included.
int SubstitutePendingMessages();

// The display window the substitute created last, or null.
WindowHandle SubstituteWindow();
// True while the window exists (created and not destroyed yet).
bool SubstituteWindowAlive(WindowHandle window);
// True once ShowDisplayWindow has shown the window.
bool SubstituteWindowVisible(WindowHandle window);
// True while a window class of that name is registered.
bool SubstituteClassRegistered(const std::string& className);
// True while the substitute's display is switched to a fullscreen mode; the cursor's visibility
// (as on Win32, a display count: each hide must be matched by a show).
bool SubstituteDisplaySwitched();
bool SubstituteCursorVisible();

// The rendering context current on the thread, or null; the number of contexts not deleted yet.
RenderContextHandle SubstituteCurrentContext();
int SubstituteLiveContexts();

// File mappings from MapFileReadOnly not released by UnmapFile yet.
int SubstituteOpenMappings();
