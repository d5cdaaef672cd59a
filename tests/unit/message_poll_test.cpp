// The poll rule every backend shares (message_poll.cpp) on a queue of the test's own: which
// messages it hands out in which order, and for which window a release it held back goes out.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/message_poll.h"

namespace {

// Three windows, by handle only: the poll rule never looks behind one.
char windowStorage[3];
WindowHandle const oldWindow = reinterpret_cast<WindowHandle>(&windowStorage[0]);
WindowHandle const newWindow = reinterpret_cast<WindowHandle>(&windowStorage[1]);
WindowHandle const otherWindow = reinterpret_cast<WindowHandle>(&windowStorage[2]);

std::deque<WindowMessage> platformQueue;
WindowHandle focusedWindow = nullptr;

bool TakeTestMessage(WindowMessage& message) {
    if (platformQueue.empty()) return false;
    message = platformQueue.front();
    platformQueue.pop_front();
    return true;
}

std::string Name(WindowHandle window) {
    return window == oldWindow     ? "old"
           : window == newWindow   ? "new"
           : window == otherWindow ? "other"
           : window == nullptr     ? "none"
                                   : "?";
}

// Polls until two in a row find nothing; each poll as "down 90 old", "up 90 new" or "idle".
std::vector<std::string> PollAll() {
    std::vector<std::string> polls;
    for (int poll = 0; poll < 20; ++poll) {
        WindowMessage message = {};
        if (!PollMessageSeeingPresses(message, TakeTestMessage)) {
            if (!polls.empty() && polls.back() == "idle") break;
            polls.push_back("idle");
            continue;
        }
        std::string kind = message.message == MessageKeyDown ? "down " : "up ";
        polls.push_back(kind + std::to_string(message.wParam) + " " + Name(message.window));
    }
    return polls;
}

struct HeldReleaseCase {
    const char* what;
    WindowHandle focusAtHandOut; // the window with the focus once the idle pass has run
    std::string release;         // the held-back release as handed out
};

// Z pressed and let go in the old window, both queued before an idle pass: the release is held
// back for that pass, which (as F1's rebuild does) may destroy the old window and focus a new one.
const HeldReleaseCase heldReleaseCases[] = {
    {"the pass destroyed its window and focused the new one", newWindow, "up 90 new"},
    {"the focus went to another window of the program", otherWindow, "up 90 other"},
    {"the focus stayed", oldWindow, "up 90 old"},
    {"no window of the program has the focus: the platform's own window stays", nullptr,
     "up 90 old"},
};

TEST(MessagePoll, AHeldBackReleaseGoesToTheWindowWithTheFocusWhenHandedOut) {
    for (const HeldReleaseCase& row : heldReleaseCases) {
        platformQueue = {{oldWindow, MessageKeyDown, 'Z', 1}, {oldWindow, MessageKeyUp, 'Z', 1}};
        focusedWindow = oldWindow;
        WindowMessage message = {};
        ASSERT_TRUE(PollMessageSeeingPresses(message, TakeTestMessage)) << row.what;
        EXPECT_FALSE(PollMessageSeeingPresses(message, TakeTestMessage)) << row.what;
        EXPECT_TRUE(ReleaseHeldBack()) << row.what;
        focusedWindow = row.focusAtHandOut;
        EXPECT_EQ(PollAll(), (std::vector<std::string>{row.release, "idle"})) << row.what;
        EXPECT_FALSE(ReleaseHeldBack()) << row.what;
    }
}

} // namespace

// The focus as the backend reports it; the poll rule reads it when it hands a held release out.
extern "C" WindowHandle GetFocusedWindow() { return focusedWindow; }
