// The SDL backend's key record when a native window is made, on the real X display of DISPLAY: a
// key the program holds but the keyboard does not is released to the new window; one the
// keyboard still holds stays held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_record.h"
#include "platform/sdl/sdl_backend.h"

namespace {

// The X keycode the tests give the held key; the keyboard is the tests' own.
constexpr unsigned rightKeycode = 114;
bool keyboardHoldsRight = false;

bool ReadTestKeyboard(char heldKeycodes[32]) {
    if (keyboardHoldsRight)
        heldKeycodes[rightKeycode / 8] |= static_cast<char>(1 << (rightKeycode % 8));
    return true;
}

intptr_t NoProcedure(WindowHandle, uint32_t, uintptr_t, intptr_t) { return 0; }

const char* const className = "OpenGL";

struct MadeWindowCase {
    const char* what;
    bool keyboardHolds;
    std::vector<uint32_t> messagesForTheWindow;
};

// Right pressed in an earlier window and let go while no window had the focus, so that its
// release reached no window; or still held.
const MadeWindowCase madeWindowCases[] = {
    {"a key let go meanwhile is released", false, {MessageKeyUp}},
    {"a key still held stays held", true, {}},
};

TEST(SdlWindowKeys, MakingAWindowReleasesTheKeysLetGoMeanwhile) {
    ASSERT_TRUE(InitVideo()) << "needs an X display in DISPLAY";
    readHeldKeycodes = ReadTestKeyboard;
    InstanceHandle instance = GetProgramInstance();
    ASSERT_TRUE(RegisterWindowClass({ClassStyleOwnDeviceContext, NoProcedure, instance,
                                     SystemIcon::WinLogo, SystemCursor::Arrow, className}));
    for (const MadeWindowCase& row : madeWindowCases) {
        keyboardRecord = {};
        ForgetHeldKeys();
        RecordKeyPress(rightKeycode, KeyRight, false);
        keyboardHoldsRight = row.keyboardHolds;
        pendingMessages.clear();
        WindowHandle window = CreateDisplayWindow(ExStyleAppWindow, className, "keys", StylePopup,
                                                  0, 0, 64, 48, instance);
        ASSERT_NE(window, nullptr);
        PixelFormatRequest request = {
            40,
            1,
            PixelFormatDrawToWindow | PixelFormatSupportOpenGL | PixelFormatDoubleBuffer,
            PixelTypeRgba,
            16,
            16,
            0,
            0,
            LayerMainPlane};
        ASSERT_NE(ChooseSurfaceFormat(GetWindowDeviceContext(window), request), 0) << row.what;
        std::vector<uint32_t> messages;
        for (const WindowMessage& message : pendingMessages)
            if (message.window == window && message.wParam == KeyRight)
                messages.push_back(message.message);
        EXPECT_EQ(messages, row.messagesForTheWindow) << row.what;
        KeyMessage release = {};
        EXPECT_EQ(RecordKeyRelease(rightKeycode, release) && release.virtualKey == KeyRight,
                  row.keyboardHolds)
            << row.what << ": whether the record still holds Right";
        EXPECT_TRUE(DestroyDisplayWindow(window));
    }
    EXPECT_TRUE(UnregisterWindowClass(className, instance));
    pendingMessages.clear();
}

} // namespace
