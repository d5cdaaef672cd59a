// The window procedure on the substitute backend: which messages it handles and which go to the
// default procedure, the held keys, the minimised state, the close request, and the viewport it
// follows on a real Mesa context.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl_context.h"
#include "platform/window_procedure.h"
#include "render/gl.h"
#include "shell_fixture.h"

namespace {

// The default procedure's result, different from every result of the window procedure's own.
constexpr intptr_t defaultResult = 0x5A5A;

// A window of the display window's class, made directly on the substitute.
class WindowProcedureTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        WindowClassDesc windowClass = {};
        windowClass.procedure = WindowProcedure;
        windowClass.instance = GetProgramInstance();
        windowClass.className = "OpenGL";
        ASSERT_TRUE(RegisterWindowClass(windowClass));
        window = CreateDisplayWindow(0, "OpenGL", "test", StylePopup, 0, 0, 1024, 768,
                                     windowClass.instance);
        ASSERT_NE(window, nullptr);
        SetDefaultWindowResult(defaultResult);
    }

    intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam = 0) {
        return WindowProcedure(window, message, wParam, lParam);
    }

    WindowHandle window = nullptr;
};

// A message to the test's window as the substitute records it.
std::string MessageArguments(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    char text[128];
    std::snprintf(text, sizeof text, "window=1 message=0x%x wParam=%llu lParam=%lld", message,
                  static_cast<unsigned long long>(wParam), static_cast<long long>(lParam));
    return text;
}

struct RoutingCase {
    const char* name;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    bool toDefault;
    std::vector<std::string> services; // what the procedure calls besides the default procedure
};

TEST_F(WindowProcedureTest, HandledMessagesAndThoseForTheDefaultProcedure) {
    const RoutingCase cases[] = {
        {"activation", MessageActivate, 1, 0, false, {}},
        {"screen saver refused", MessageSysCommand, SysCommandScreenSave, 0, false, {}},
        {"monitor power-down refused", MessageSysCommand, SysCommandMonitorPower, 2, false, {}},
        // The whole wParam is compared: low bits set make another command.
        {"screen saver with low bits", MessageSysCommand, SysCommandScreenSave | 2, 0, true, {}},
        {"minimise command", MessageSysCommand, 0xF020, 0, true, {}},
        {"close request", MessageClose, 0, 0, false, {"PostQuit"}},
        {"key down", MessageKeyDown, KeyA, 0x1E0001, false, {}},
        {"key up", MessageKeyUp, KeyA, static_cast<intptr_t>(0xC01E0001), false, {}},
        {"key down past the table", MessageKeyDown, 256, 0, false, {}},
        {"system key down (F10)", MessageSysKeyDown, KeyF10, 0, true, {}},
        {"system key up (Alt+A)", MessageSysKeyUp, KeyA, 0, true, {}},
        {"size", MessageSize, 0, 0x03000400, false, {}},
        {"paint", 0x000F, 0, 0, true, {}},
        {"quit", MessageQuit, 3, 0, true, {}},
    };
    for (const RoutingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = SubstituteCalls().size();
        const intptr_t result = Send(c.message, c.wParam, c.lParam);
        std::vector<std::string> services = c.services;
        if (c.toDefault) services.insert(services.begin(), "DefaultWindowProcedure");
        std::vector<std::string> names = SubstituteServiceNames();
        EXPECT_EQ(std::vector<std::string>(names.begin() + before, names.end()), services);
        EXPECT_EQ(result, c.toDefault ? defaultResult : 0);
        if (c.toDefault) {
            EXPECT_EQ(SubstituteCalls().back().arguments,
                      MessageArguments(c.message, c.wParam, c.lParam));
        }
    }
}

// The close request ends the frame loop with code 0 and leaves the window to the teardown.
TEST_F(WindowProcedureTest, CloseRequestPostsQuitZeroAndKeepsTheWindow) {
    EXPECT_EQ(Send(MessageClose, 0), 0);
    EXPECT_EQ(SubstituteArguments("PostQuit"), std::vector<std::string>{"code=0"});
    EXPECT_TRUE(SubstituteWindowAlive(window));
    WindowMessage message = {};
    ASSERT_TRUE(PollMessage(message));
    EXPECT_EQ(message.message, MessageQuit);
    EXPECT_EQ(message.wParam, 0u);
}

struct ActivationCase {
    const char* name;
    uintptr_t wParam;
    bool active;
};

// Only the minimised flag in the high word counts; losing the focus to another window does not.
TEST_F(WindowProcedureTest, ActivationFollowsTheMinimisedFlag) {
    const ActivationCase cases[] = {
        {"activated", 0x00000001, true},
        {"activated by a click", 0x00000002, true},
        {"another window activated", 0x00000000, true},
        {"minimised, inactive", 0x00010000, false},
        {"minimised, active", 0x00010001, false},
        {"minimised, any nonzero high word", 0xFFFF0002, false},
    };
    for (const ActivationCase& c : cases) {
        for (bool before : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (before ? ", was active" : ", was minimised"));
            windowActive = before;
            EXPECT_EQ(Send(MessageActivate, c.wParam), 0);
            EXPECT_EQ(windowActive, c.active);
        }
    }
}

struct KeyEvent {
    uint32_t message;
    uintptr_t key;
};

struct KeyCase {
    const char* name;
    std::vector<KeyEvent> events;
    std::vector<int> held; // the keyDown entries set afterwards
};

TEST_F(WindowProcedureTest, KeyNotificationsKeepTheHeldKeys) {
    const KeyCase cases[] = {
        {"pressed", {{MessageKeyDown, KeyRight}}, {KeyRight}},
        {"pressed and released", {{MessageKeyDown, KeyRight}, {MessageKeyUp, KeyRight}}, {}},
        {"auto-repeat", {{MessageKeyDown, KeyF1}, {MessageKeyDown, KeyF1}}, {KeyF1}},
        {"released without a press", {{MessageKeyUp, KeyEscape}}, {}},
        {"two keys, one released",
         {{MessageKeyDown, KeyLeft}, {MessageKeyDown, KeyUp}, {MessageKeyUp, KeyLeft}},
         {KeyUp}},
        {"lowest and highest code", {{MessageKeyDown, 0}, {MessageKeyDown, 255}}, {0, 255}},
        {"codes of 256 and more",
         {{MessageKeyDown, 256}, {MessageKeyDown, 0x10000}, {MessageKeyDown, UINTPTR_MAX}},
         {}},
        {"release past the table", {{MessageKeyDown, 0}, {MessageKeyUp, 256}}, {0}},
        {"system keys", {{MessageSysKeyDown, KeyF10}, {MessageSysKeyDown, KeyA}}, {}},
        {"system key up", {{MessageKeyDown, KeyA}, {MessageSysKeyUp, KeyA}}, {KeyA}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool& key : keyDown) key = false;
        for (const KeyEvent& event : c.events) Send(event.message, event.key);
        std::vector<int> held;
        for (int code = 0; code < 256; ++code)
            if (keyDown[code]) held.push_back(code);
        EXPECT_EQ(held, c.held);
    }
}

struct SizeCase {
    const char* name;
    intptr_t lParam;
    std::vector<GLint> viewport;
    double aspect; // 0: the projection is not looked at
};

// Size notifications on a real context: the viewport follows the client size, a zero height
// counts as 1.
TEST_F(WindowProcedureTest, SizeNotificationsSetTheViewportWhileAContextIsCurrent) {
    TestGlContext context = CreateTestGlContext();
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(MakeTestGlContextCurrent(context));
    const SizeCase cases[] = {
        {"1024 x 768", 0x03000400, {0, 0, 1024, 768}, 1024.0 / 768.0},
        {"800 x 600", (600 << 16) | 800, {0, 0, 800, 600}, 800.0 / 600.0},
        {"minimised to 0 x 0", 0, {0, 0, 0, 1}, 0},
        {"640 x 0", 640, {0, 0, 640, 1}, 640.0},
        {"bits above the two words",
         static_cast<intptr_t>(0x7F00000001E00280),
         {0, 0, 640, 480},
         640.0 / 480.0},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        renderContextCurrent = true;
        glViewport(1, 2, 3, 4);
        EXPECT_EQ(Send(MessageSize, 0, c.lParam), 0);
        std::vector<GLint> viewport(4);
        glGetIntegerv(GL_VIEWPORT, viewport.data());
        EXPECT_EQ(viewport, c.viewport);
        if (c.aspect != 0) {
            GLdouble projection[16] = {};
            glGetDoublev(GL_PROJECTION_MATRIX, projection);
            EXPECT_NEAR(projection[5] / projection[0], c.aspect, c.aspect * 1e-6);
        }

        // Before a context is current (during window creation) the notification changes nothing.
        renderContextCurrent = false;
        glViewport(1, 2, 3, 4);
        EXPECT_EQ(Send(MessageSize, 0, c.lParam), 0);
        glGetIntegerv(GL_VIEWPORT, viewport.data());
        EXPECT_EQ(viewport, (std::vector<GLint>{1, 2, 3, 4}));
    }
    renderContextCurrent = false;
    MakeTestGlContextCurrent(nullptr);
    DeleteTestGlContext(context);
}

} // namespace
