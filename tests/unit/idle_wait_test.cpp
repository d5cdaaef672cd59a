// The frame loop waits for the next message only where an idle pass can change nothing anyone
// sees: the window minimised and no key held. Driven pass by pass through the substitute backend.
#include <gtest/gtest.h>

#include <string>

#include "app/app_main.h"
#include "shell_fixture.h"

namespace {

constexpr uint32_t noKey = 0;

struct IdleCase {
    const char* name;
    bool minimised;
    uint32_t heldKey;    // keyDown entry set before the pass, or noKey
    bool messagePending; // a message waits, so the pass is a message pass
    bool lightLatchSet;  // L was pressed and has been released since
    bool waits;          // WaitForMessage called by the pass
    bool draws;          // a frame presented by the pass
};

IdleCase Row(const char* name) { return {name, false, noKey, false, false, false, false}; }
IdleCase Minimised(IdleCase row) {
    row.minimised = true;
    return row;
}
IdleCase Holding(IdleCase row, uint32_t key) {
    row.heldKey = key;
    return row;
}
IdleCase WithMessage(IdleCase row) {
    row.messagePending = true;
    return row;
}
IdleCase WithLightLatch(IdleCase row) {
    row.lightLatchSet = true;
    return row;
}
IdleCase Waits(IdleCase row) {
    row.waits = true;
    return row;
}
IdleCase Draws(IdleCase row) {
    row.draws = true;
    return row;
}

using IdleWaitTest = ShellTest;

// Opens a framed window and takes the activation and size messages its showing queued.
void OpenAndSettle() {
    fullscreenMode = false;
    ASSERT_TRUE(OpenProgramWindow());
    bool done = false;
    int exitCode = 0;
    while (SubstitutePendingMessages() > 0) ASSERT_TRUE(RunLoopPass(done, exitCode));
    ASSERT_FALSE(done);
}

TEST_F(IdleWaitTest, WaitsOnlyWhileMinimisedWithNoKeyHeld) {
    const IdleCase cases[] = {
        Draws(Row("a shown window draws and never waits")),
        Waits(Minimised(Row("minimised with no key held, the pass waits"))),
        Minimised(Holding(Row("minimised with a key held, the pass goes straight on"), KeyRight)),
        Minimised(WithMessage(Row("a message pass never waits"))),
        Waits(Minimised(WithLightLatch(Row("the controls run before the wait: L's latch clears")))),
    };
    for (const IdleCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSubstitute();
        ResetShellState();
        OpenAndSettle();
        windowActive = !c.minimised;
        if (c.heldKey != noKey) keyDown[c.heldKey] = true;
        lightKeyLatch = c.lightLatchSet;
        if (c.messagePending) QueueMessage(MessageKeyUp, KeyQ);
        const int presentsBefore = SubstituteCallCount("PresentFrame");
        const float yawBefore = viewYaw;

        bool done = false;
        int exitCode = 0;
        ASSERT_TRUE(RunLoopPass(done, exitCode));

        EXPECT_EQ(SubstituteCallCount("WaitForMessage"), c.waits ? 1 : 0);
        EXPECT_EQ(SubstituteCallCount("PresentFrame") - presentsBefore, c.draws ? 1 : 0);
        if (c.waits) {
            EXPECT_EQ(SubstituteServiceNames().back(), "WaitForMessage");
        }
        // A held key acts in every idle pass, minimised or not.
        if (c.heldKey == KeyRight) {
            EXPECT_GT(viewYaw, yawBefore);
        }
        if (c.lightLatchSet) {
            EXPECT_FALSE(lightKeyLatch);
        }
        EXPECT_FALSE(done);
    }
}

} // namespace
