// The pixel format request of a process's first opens, on the substitute backend: completed by
// the first open that gets past window creation, not by one that fails there. A program of its
// own, as the request is completed once per process: no other test may open a window before.
#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace {

bool Open(int32_t bits) {
    return OpenDisplayWindow("Korvintasel 1.4", windowWidth, windowHeight, bits, false);
}

using FirstOpenTest = ShellTest;

TEST_F(FirstOpenTest, AnOpenThatFailsAtWindowCreationLeavesTheFormatOpen) {
    ASSERT_EQ(pixelFormatRequest.depthBits, 0) << "a window was opened before in this process";
    FailService("CreateDisplayWindow");
    ASSERT_FALSE(Open(24));
    EXPECT_EQ(pixelFormatRequest.colorBits, 0);
    EXPECT_EQ(pixelFormatRequest.depthBits, 0);
    ASSERT_TRUE(Open(32));
    EXPECT_EQ(pixelFormatRequest.colorBits, 32);
    EXPECT_EQ(pixelFormatRequest.depthBits, 16);
    CloseDisplayWindow();
    ASSERT_TRUE(Open(16));
    EXPECT_EQ(pixelFormatRequest.colorBits, 32);
    CloseDisplayWindow();
}

} // namespace
