// OpenDisplayWindow and CloseDisplayWindow on the substitute backend with real Mesa contexts:
// what a successful open builds, every failure of an open with its box and teardown, every failed
// release of a close, and what a re-open reuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "render/gl.h"
#include "shell_fixture.h"

namespace {

// The expected CreateDisplayWindow arguments in OpensInEitherMode spell this title out again, so a
// change here must be made there too.
const char* const title = "Korvintasel 1.4";

// Opens at the program's own size. The colour depth is a parameter so that a re-open can ask for a
// different one; the expectations for the default read bits=16 and colorBits=16.
bool Open(bool fullscreen, int32_t bits = colorBits) {
    return OpenDisplayWindow(title, windowWidth, windowHeight, bits, fullscreen);
}

// The four values are x, y, width and height. They start at -1, which no viewport size can be, so
// a query that writes nothing fails the comparison. The program's rendering context must be
// current.
std::vector<GLint> Viewport() {
    std::vector<GLint> viewport(4, -1);
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    return viewport;
}

// The aspect ratio held in the current projection matrix (a perspective projection).
double ProjectionAspect() {
    // OpenGL stores the matrix by columns. In a perspective projection element 5 is the vertical
    // scale f and element 0 is f / aspect, so their quotient is the aspect whatever the field of
    // view: at 1024 x 768 it comes to 1.333.
    GLdouble matrix[16] = {};
    glGetDoublev(GL_PROJECTION_MATRIX, matrix);
    return matrix[5] / matrix[0];
}

// The arguments of a pixel format request as recorded, without the device context's number.
std::string RequestOf(const std::string& arguments) {
    // Drops everything up to the first space, so "dc=2 size=40 version=1" becomes "size=40
    // version=1". The number has to go because a re-open gets a new device context with another
    // number. Without a space, find gives npos, npos + 1 wraps to 0 and the whole string is
    // returned.
    return arguments.substr(arguments.find(' ') + 1);
}

// Checks the program's own handles as well as the substitute's view of the platform, since either
// could be cleared without the other. Live contexts and surviving windows are left to the callers,
// because some failures are expected to leave one behind.
void ExpectNothingLeft() {
    EXPECT_EQ(windowHandle, nullptr);
    EXPECT_EQ(deviceContext, nullptr);
    EXPECT_EQ(renderContext, nullptr);
    EXPECT_FALSE(renderContextCurrent);
    EXPECT_EQ(SubstituteCurrentContext(), nullptr);
    EXPECT_FALSE(SubstituteDisplaySwitched());
    EXPECT_TRUE(SubstituteCursorVisible());
}

// What one successful open must produce. The frame size is the outer size passed to
// CreateDisplayWindow, not the client area, and services is the beginning of the call list, not
// all of it.
struct OpenCase {
    const char* name;
    bool fullscreen;
    int32_t frameWidth, frameHeight;
    uint32_t exStyle, style;
    std::vector<std::string> services;
};

using DisplayWindowTest = ShellTest;

// Fullscreen differs from windowed by two more calls, ChangeDisplayMode and SetCursorVisible, both
// made before the frame is computed. The windowed frame adds 2 * 8 to the width and 2 * 8 + 23 to
// the height, giving 1040 x 807; the popup window stays at 1024 x 768.
TEST_F(DisplayWindowTest, OpensInEitherMode) {
    const OpenCase cases[] = {
        {"windowed",
         false,
         1024 + 2 * substituteFrameWidth,
         768 + 2 * substituteFrameWidth + substituteCaptionHeight,
         0x40100,
         0x06cf0000,
         {"GetProgramInstance", "RegisterWindowClass", "AdjustWindowFrame", "CreateDisplayWindow",
          "GetWindowDeviceContext", "ChooseSurfaceFormat", "SetSurfaceFormat",
          "CreateRenderContext", "MakeRenderContextCurrent", "ShowDisplayWindow",
          "BringWindowToFront", "GiveKeyboardFocus"}},
        {"fullscreen",
         true,
         1024,
         768,
         0x40000,
         0x86000000,
         {"GetProgramInstance", "RegisterWindowClass", "ChangeDisplayMode", "SetCursorVisible",
          "AdjustWindowFrame", "CreateDisplayWindow", "GetWindowDeviceContext",
          "ChooseSurfaceFormat", "SetSurfaceFormat", "CreateRenderContext",
          "MakeRenderContextCurrent", "ShowDisplayWindow", "BringWindowToFront",
          "GiveKeyboardFocus"}},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Handles are numbered and calls are counted from the last reset, so each mode must start
        // from one for the exact comparisons below to hold.
        ResetSubstitute();
        ResetShellState();
        ASSERT_TRUE(Open(c.fullscreen));

        std::vector<std::string> names = SubstituteServiceNames();
        // Must stop the test when the list is too short, as the range below would otherwise run
        // past the end of names.
        ASSERT_GE(names.size(), c.services.size());
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + c.services.size()),
                  c.services);
        // Comparing with a list of one string checks the arguments and also that the service was
        // called exactly once.
        EXPECT_EQ(SubstituteArguments("RegisterWindowClass"),
                  std::vector<std::string>{"class=OpenGL style=0x23 procedure=set "
                                           "instance=program icon=WinLogo cursor=Arrow"});
        char window[256];
        // %x writes no leading zeros, just as the record does: the windowed style 0x06cf0000
        // appears as 0x6cf0000. The finished text is well under the 256 bytes, so nothing is cut.
        std::snprintf(window, sizeof window,
                      "exStyle=0x%x class=OpenGL title=Korvintasel 1.4 style=0x%x x=0 y=0 "
                      "width=%d height=%d instance=program",
                      c.exStyle, c.style, c.frameWidth, c.frameHeight);
        EXPECT_EQ(SubstituteArguments("CreateDisplayWindow"), std::vector<std::string>{window});
        // at(0) throws when no request was recorded, which fails the test instead of reading
        // outside the list.
        EXPECT_EQ(RequestOf(SubstituteArguments("ChooseSurfaceFormat").at(0)),
                  "size=40 version=1 flags=0x25 pixelType=0 colorBits=16 depthBits=16 "
                  "stencilBits=0 auxBuffers=0 layerType=0");
        if (c.fullscreen) {
            EXPECT_EQ(SubstituteArguments("ChangeDisplayMode"),
                      std::vector<std::string>{"width=1024 height=768 bits=16"});
            // Exactly one hide is expected. The visibility is a display count, so a second hide
            // would need a second show at the close.
            EXPECT_EQ(SubstituteArguments("SetCursorVisible"),
                      std::vector<std::string>{"visible=0"});
        }

        EXPECT_EQ(fullscreenMode, c.fullscreen);
        EXPECT_EQ(SubstituteDisplaySwitched(), c.fullscreen);
        EXPECT_EQ(SubstituteCursorVisible(), !c.fullscreen);
        // From here on the program's globals are compared with the substitute's own record, so a
        // handle that is set but stale or wrong does not pass.
        EXPECT_EQ(windowHandle, SubstituteWindow());
        EXPECT_TRUE(SubstituteWindowVisible(windowHandle));
        EXPECT_EQ(GetFocusedWindow(), windowHandle);
        EXPECT_NE(deviceContext, nullptr);
        EXPECT_NE(renderContext, nullptr);
        EXPECT_TRUE(renderContextCurrent);
        EXPECT_EQ(SubstituteCurrentContext(), renderContext);
        EXPECT_EQ(instanceHandle, GetProgramInstance());
        // The projection is set for the requested size before any size notification is handled.
        EXPECT_EQ(SubstitutePendingMessages(), 2);
        // The viewport must be the client size that was asked for, not the 1040 x 807 of the
        // windowed frame.
        EXPECT_EQ(Viewport(), (std::vector<GLint>{0, 0, 1024, 768}));
        // OpenGL keeps the matrix in single precision.
        EXPECT_NEAR(ProjectionAspect(), 1024.0 / 768.0, 1e-6);
        // glIsTexture is true only for a name that has been bound at least once, so generating the
        // name alone would not pass.
        EXPECT_TRUE(glIsTexture(textureIds[0]));
        EXPECT_EQ(SubstituteCallCount("BuildFontBitmapLists"), 1);
        EXPECT_TRUE(SubstituteBoxes().empty());
    }
}

// An open that fails: what it is given, then what it must come to. Each row names what it sets;
// a field it leaves keeps the default here.
struct OpenFailureCase {
    // The name is kept as a pointer and not copied, so it must outlive the case; the table passes
    // string literals.
    explicit OpenFailureCase(const char* caseName) : name(caseName) {}

    const char* name;
    // Skips the windowed pass, for rows whose failure lies in the change of display mode, which a
    // windowed open does not ask for.
    bool fullscreenOnly = false;
    std::vector<const char*> failingServices; // each told to fail its next call
    // Lasts until the next reset, unlike a failing service, which fails one call and then works
    // again.
    bool refuseModes = false;
    // Used up in order by the boxes shown. When it is empty a question gets AnswerNone, which the
    // open must treat like a No.
    std::vector<int> answers;
    bool removeImages = false;

    bool opened = false;
    // Every box in the order shown, including those the teardown shows before the one for the
    // failure itself.
    std::vector<std::string> boxes;
    // The calls from the first call of `from` on, in a windowed open. A fullscreen open that
    // tears down restores the display and shows the cursor right after the failed call.
    const char* from = "";
    // Starts with the call named by from. After a failed open the list must match to the very end;
    // after a successful one it is compared as far as it goes.
    std::vector<std::string> calls;
    // Set where the failure comes after the display was switched. The fullscreen pass then expects
    // RestoreDisplayMode and SetCursorVisible right after the first entry of calls.
    bool teardownFirst = false;
    bool windowedAfterwards = false; // fullscreenMode false afterwards even in a fullscreen open
    // Looked at right after the open and before any close, so it is also set for a row whose open
    // succeeds.
    bool classStaysRegistered = false;

    // Each setter returns the same object, so a row can be chained on a temporary; the array
    // element is copied from it before the temporary ends.
    OpenFailureCase& FullscreenOnly() {
        fullscreenOnly = true;
        return *this;
    }
    OpenFailureCase& Failing(std::vector<const char*> services) {
        failingServices = std::move(services);
        return *this;
    }
    OpenFailureCase& RefuseModes() {
        refuseModes = true;
        return *this;
    }
    OpenFailureCase& Answers(std::vector<int> given) {
        answers = std::move(given);
        return *this;
    }
    OpenFailureCase& RemoveImages() {
        removeImages = true;
        return *this;
    }

    OpenFailureCase& Opens() {
        opened = true;
        return *this;
    }
    OpenFailureCase& Boxes(std::vector<std::string> shown) {
        boxes = std::move(shown);
        return *this;
    }
    OpenFailureCase& CallsFrom(const char* first, std::vector<std::string> made) {
        from = first;
        calls = std::move(made);
        return *this;
    }
    OpenFailureCase& TearsDownFirst() {
        teardownFirst = true;
        return *this;
    }
    OpenFailureCase& WindowedAfterwards() {
        windowedAfterwards = true;
        return *this;
    }
    OpenFailureCase& ClassStaysRegistered() {
        classStaysRegistered = true;
        return *this;
    }
};

const char* const errorCaption = "ERROR";

// Runs each row windowed and fullscreen, unless it is fullscreen only, and checks the result, the
// boxes, the calls and what is left. A refused display mode ends the open without a teardown, so
// its class stays registered; later failures go through the teardown first.
TEST_F(DisplayWindowTest, EveryFailureOfAnOpen) {
    const std::string fallbackQuestion = Box("Vabu GL",
                                             "The Requested Fullscreen Mode Is Not Supported By\n"
                                             "Your Video Card. Use Windowed Mode Instead?",
                                             BoxYesNo | BoxIconExclamation);
    const std::string willClose = Box(errorCaption, "Program Will Now Close.", BoxIconStop);
    auto error = [](const char* text) { return Box(errorCaption, text, BoxIconExclamation); };
    auto shutdown = [](const char* text) {
        return Box("SHUTDOWN ERROR", text, BoxOk | BoxIconInformation);
    };
    // The windowed teardown once a rendering context exists, followed by the box of the failure
    // that caused it.
    const std::vector<std::string> releaseContext = {
        "MakeRenderContextCurrent", "DeleteRenderContext",   "ReleaseWindowDeviceContext",
        "DestroyDisplayWindow",     "UnregisterWindowClass", "ShowMessageBox"};
    // The same teardown before there is a rendering context: the two calls that release one are
    // left out.
    const std::vector<std::string> releaseDeviceContext = {
        "ReleaseWindowDeviceContext", "DestroyDisplayWindow", "UnregisterWindowClass",
        "ShowMessageBox"};
    // Puts the failing call in front of a teardown. The list is taken by value, so the shared one
    // stays unchanged. For MakeRenderContextCurrent the service then appears twice: the failed
    // activation, then the release, which succeeds because one failure was requested.
    auto after = [](const char* first, std::vector<std::string> rest) {
        rest.insert(rest.begin(), first);
        return rest;
    };

    const OpenFailureCase cases[] = {
        OpenFailureCase("the class cannot be registered")
            .Failing({"RegisterWindowClass"})
            .Boxes({error("Failed To Register The Window Class.")})
            .CallsFrom("RegisterWindowClass", {"RegisterWindowClass", "ShowMessageBox"}),
        OpenFailureCase("fullscreen refused, windowed accepted")
            .FullscreenOnly()
            .RefuseModes()
            .Answers({AnswerYes})
            .Opens()
            .Boxes({fallbackQuestion})
            .CallsFrom("ChangeDisplayMode", {"ChangeDisplayMode", "ShowMessageBox",
                                             "AdjustWindowFrame", "CreateDisplayWindow"})
            .WindowedAfterwards()
            .ClassStaysRegistered(),
        OpenFailureCase("fullscreen refused, windowed refused")
            .FullscreenOnly()
            .RefuseModes()
            .Answers({AnswerNo})
            .Boxes({fallbackQuestion, willClose})
            .CallsFrom("ChangeDisplayMode",
                       {"ChangeDisplayMode", "ShowMessageBox", "ShowMessageBox"})
            .ClassStaysRegistered(),
        OpenFailureCase("fullscreen refused, question not shown")
            .FullscreenOnly()
            .RefuseModes()
            .Boxes({fallbackQuestion, willClose})
            .CallsFrom("ChangeDisplayMode",
                       {"ChangeDisplayMode", "ShowMessageBox", "ShowMessageBox"})
            .ClassStaysRegistered(),
        OpenFailureCase("window creation fails")
            .Failing({"CreateDisplayWindow"})
            .Boxes({error("Window Creation Error.")})
            .CallsFrom("CreateDisplayWindow",
                       {"CreateDisplayWindow", "UnregisterWindowClass", "ShowMessageBox"})
            .TearsDownFirst(),
        OpenFailureCase("no device context")
            .Failing({"GetWindowDeviceContext"})
            .Boxes({error("Can't Create A GL Device Context.")})
            .CallsFrom("GetWindowDeviceContext", {"GetWindowDeviceContext", "DestroyDisplayWindow",
                                                  "UnregisterWindowClass", "ShowMessageBox"})
            .TearsDownFirst(),
        OpenFailureCase("no pixel format found")
            .Failing({"ChooseSurfaceFormat"})
            .Boxes({error("Can't Find A Suitable PixelFormat.")})
            .CallsFrom("ChooseSurfaceFormat", after("ChooseSurfaceFormat", releaseDeviceContext))
            .TearsDownFirst(),
        OpenFailureCase("pixel format not set")
            .Failing({"SetSurfaceFormat"})
            .Boxes({error("Can't Set The PixelFormat.")})
            .CallsFrom("SetSurfaceFormat", after("SetSurfaceFormat", releaseDeviceContext))
            .TearsDownFirst(),
        OpenFailureCase("no rendering context")
            .Failing({"CreateRenderContext"})
            .Boxes({error("Can't Create A GL Rendering Context.")})
            .CallsFrom("CreateRenderContext", after("CreateRenderContext", releaseDeviceContext))
            .TearsDownFirst(),
        OpenFailureCase("rendering context not made current")
            .Failing({"MakeRenderContextCurrent"})
            .Boxes({error("Can't Activate The GL Rendering Context.")})
            .CallsFrom("MakeRenderContextCurrent",
                       after("MakeRenderContextCurrent", releaseContext))
            .TearsDownFirst(),
        // The teardown's own boxes come before the box of the failure that caused it; a window
        // that is not destroyed keeps its class registered.
        OpenFailureCase("no device context, and the window not destroyed")
            .Failing({"GetWindowDeviceContext", "DestroyDisplayWindow"})
            .Boxes({shutdown("Could Not Release hWnd."), shutdown("Could Not Unregister Class."),
                    error("Can't Create A GL Device Context.")})
            .CallsFrom("GetWindowDeviceContext",
                       {"GetWindowDeviceContext", "DestroyDisplayWindow", "ShowMessageBox",
                        "UnregisterWindowClass", "ShowMessageBox", "ShowMessageBox"})
            .TearsDownFirst()
            .ClassStaysRegistered(),
        OpenFailureCase("no image loads")
            .RemoveImages()
            .Boxes({error("Initialization Failed.")})
            .CallsFrom("GiveKeyboardFocus", after("GiveKeyboardFocus", releaseContext))
            .TearsDownFirst(),
    };

    for (const OpenFailureCase& c : cases) {
        for (bool fullscreen : {false, true}) {
            if (c.fullscreenOnly && !fullscreen) continue;
            SCOPED_TRACE(std::string(c.name) + (fullscreen ? ", fullscreen" : ", windowed"));
            // Must come before the failures, refusals and answers are set up, since a reset
            // forgets them all.
            ResetSubstitute();
            ResetShellState();
            // The open must set the mode from its argument, whatever it held before.
            fullscreenMode = !fullscreen;
            for (const char* service : c.failingServices) FailService(service);
            RefuseDisplayModes(c.refuseModes);
            for (int answer : c.answers) QueueBoxAnswer(answer);
            if (c.removeImages) RemoveImages();

            EXPECT_EQ(Open(fullscreen), c.opened);

            EXPECT_EQ(BoxSummaries(), c.boxes);
            std::vector<std::string> expected = c.calls;
            if (fullscreen && c.teardownFirst) {
                // Position 1 is just behind the failing call. For a failed window creation the
                // list becomes CreateDisplayWindow, RestoreDisplayMode, SetCursorVisible,
                // UnregisterWindowClass, ShowMessageBox.
                expected.insert(expected.begin() + 1, {"RestoreDisplayMode", "SetCursorVisible"});
            }
            std::vector<std::string> got = ServicesFrom(c.from);
            // An open that succeeds goes on calling services after the listed ones, so the rest is
            // cut off. The min keeps a list that is too short from being padded with empty names.
            if (c.opened) got.resize(std::min(got.size(), expected.size()));
            EXPECT_EQ(got, expected);
            if (fullscreen && c.teardownFirst) {
                // The display is back and the cursor shown before the box says what failed.
                EXPECT_EQ(SubstituteArguments("SetCursorVisible"),
                          (std::vector<std::string>{"visible=0", "visible=1"}));
            }
            if (!fullscreen || c.windowedAfterwards) {
                // The cursor is hidden only after a successful change of mode, so neither a
                // windowed open nor the fallback may touch it.
                EXPECT_EQ(SubstituteCallCount("SetCursorVisible"), 0);
            }
            EXPECT_EQ(fullscreenMode, fullscreen && !c.windowedAfterwards);
            EXPECT_EQ(SubstituteClassRegistered("OpenGL"), c.classStaysRegistered);
            if (c.opened) {
                // A windowed fallback leaves nothing for the close to restore.
                CloseDisplayWindow();
                // The counts run from the reset, so these two cover the open and the close
                // together.
                EXPECT_EQ(SubstituteCallCount("RestoreDisplayMode"), 0);
                EXPECT_EQ(SubstituteCallCount("SetCursorVisible"), 0);
            }
            ExpectNothingLeft();
            EXPECT_EQ(SubstituteLiveContexts(), 0);
            // Only a window whose destruction failed outlives the open.
            const bool windowLeft =
                std::find(c.failingServices.begin(), c.failingServices.end(),
                          std::string("DestroyDisplayWindow")) != c.failingServices.end();
            // Where no window was ever created SubstituteWindow is null, and that must count as
            // not alive.
            EXPECT_EQ(SubstituteWindowAlive(SubstituteWindow()), windowLeft);
        }
    }
}

// One close after a successful open. The calls and boxes are those of the close, and a failed
// release must not keep the later ones from being tried.
struct CloseCase {
    const char* name;
    bool fullscreen;
    const char* failingService; // told to fail its next call once the open is done; "" for none
    std::vector<std::string> calls;
    std::vector<std::string> boxes;
    bool contextLeft;  // the context could not be deleted
    bool instanceKept; // instanceHandle still set afterwards
};

// Whichever release fails, the program's handles end up null. What can remain is on the platform's
// side: a context that was not deleted, or a window and its class.
TEST_F(DisplayWindowTest, EveryReleaseOfACloseIsReportedAndTheTeardownGoesOn) {
    auto shutdown = [](const char* text) {
        return Box("SHUTDOWN ERROR", text, BoxOk | BoxIconInformation);
    };
    const CloseCase cases[] = {
        {"windowed",
         false,
         "",
         {"MakeRenderContextCurrent", "DeleteRenderContext", "ReleaseWindowDeviceContext",
          "DestroyDisplayWindow", "UnregisterWindowClass"},
         {},
         false,
         true},
        {"fullscreen",
         true,
         "",
         {"RestoreDisplayMode", "SetCursorVisible", "MakeRenderContextCurrent",
          "DeleteRenderContext", "ReleaseWindowDeviceContext", "DestroyDisplayWindow",
          "UnregisterWindowClass"},
         {},
         false,
         true},
        // The context is deleted even though making none current failed; deleting it leaves
        // none current.
        {"no context made current",
         false,
         "MakeRenderContextCurrent",
         {"MakeRenderContextCurrent", "ShowMessageBox", "DeleteRenderContext",
          "ReleaseWindowDeviceContext", "DestroyDisplayWindow", "UnregisterWindowClass"},
         {shutdown("Release Of DC And RC Failed.")},
         false,
         true},
        {"context not deleted",
         false,
         "DeleteRenderContext",
         {"MakeRenderContextCurrent", "DeleteRenderContext", "ShowMessageBox",
          "ReleaseWindowDeviceContext", "DestroyDisplayWindow", "UnregisterWindowClass"},
         {shutdown("Release Rendering Context Failed.")},
         true,
         true},
        {"device context not released",
         false,
         "ReleaseWindowDeviceContext",
         {"MakeRenderContextCurrent", "DeleteRenderContext", "ReleaseWindowDeviceContext",
          "ShowMessageBox", "DestroyDisplayWindow", "UnregisterWindowClass"},
         {shutdown("Release Device Context Failed.")},
         false,
         true},
        // A window that is not destroyed keeps its class registered, as on Win32.
        {"window not destroyed",
         false,
         "DestroyDisplayWindow",
         {"MakeRenderContextCurrent", "DeleteRenderContext", "ReleaseWindowDeviceContext",
          "DestroyDisplayWindow", "ShowMessageBox", "UnregisterWindowClass", "ShowMessageBox"},
         {shutdown("Could Not Release hWnd."), shutdown("Could Not Unregister Class.")},
         false,
         false},
        {"class not unregistered",
         false,
         "UnregisterWindowClass",
         {"MakeRenderContextCurrent", "DeleteRenderContext", "ReleaseWindowDeviceContext",
          "DestroyDisplayWindow", "UnregisterWindowClass", "ShowMessageBox"},
         {shutdown("Could Not Unregister Class.")},
         false,
         false},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSubstitute();
        ResetShellState();
        ASSERT_TRUE(Open(c.fullscreen));
        // Marks where the close begins in the record, so that the calls of the open can be
        // skipped.
        const size_t openCalls = SubstituteCalls().size();
        // Must wait until the open is done: MakeRenderContextCurrent is also called by the open
        // and would use up the failure there.
        if (*c.failingService) FailService(c.failingService);

        CloseDisplayWindow();

        std::vector<std::string> names = SubstituteServiceNames();
        EXPECT_EQ(std::vector<std::string>(names.begin() + openCalls, names.end()), c.calls);
        EXPECT_EQ(BoxSummaries(), c.boxes);
        const std::vector<std::string> releases = SubstituteArguments("MakeRenderContextCurrent");
        // The record holds the activation by the open and then the release by the close; the last
        // one must name no context, even when that call was made to fail.
        EXPECT_EQ(releases.back(), "dc=none rc=none");
        EXPECT_EQ(windowHandle, nullptr);
        EXPECT_EQ(deviceContext, nullptr);
        EXPECT_EQ(renderContext, nullptr);
        EXPECT_FALSE(renderContextCurrent);
        EXPECT_EQ(SubstituteCurrentContext(), nullptr);
        EXPECT_EQ(SubstituteLiveContexts(), c.contextLeft ? 1 : 0);
        // The instance handle is cleared when the class cannot be unregistered, which is why both
        // rows that end with that box expect it to be null.
        EXPECT_EQ(instanceHandle != nullptr, c.instanceKept);
        EXPECT_FALSE(SubstituteDisplaySwitched());
        EXPECT_TRUE(SubstituteCursorVisible());
    }
}

// A close finds nothing more to release a second time: it only unregisters the class again,
// which fails now and says so.
TEST_F(DisplayWindowTest, ASecondCloseReleasesNothing) {
    ASSERT_TRUE(Open(false));
    CloseDisplayWindow();
    const size_t firstClose = SubstituteCalls().size();
    CloseDisplayWindow();
    std::vector<std::string> names = SubstituteServiceNames();
    // The handles are null after the first close, so their releases are skipped, and a windowed
    // close has no display mode to restore.
    EXPECT_EQ(std::vector<std::string>(names.begin() + firstClose, names.end()),
              (std::vector<std::string>{"UnregisterWindowClass", "ShowMessageBox"}));
    EXPECT_EQ(BoxSummaries(),
              (std::vector<std::string>{
                  Box("SHUTDOWN ERROR", "Could Not Unregister Class.", BoxIconInformation)}));
}

// Every re-open asks for the format of the first open, whatever its own colour depth; only its
// display-mode request follows its argument. The class is registered again under its name.
TEST_F(DisplayWindowTest, AReopenRegistersTheClassAgainAndAsksForTheSameFormat) {
    ASSERT_TRUE(Open(false));
    CloseDisplayWindow();
    // A depth of 32 differs from the 16 of the first open, so the display-mode request and the
    // pixel format request can be told apart.
    ASSERT_TRUE(Open(true, 32));

    const std::vector<std::string> requests = SubstituteArguments("ChooseSurfaceFormat");
    // Guards the two indexed reads below.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(RequestOf(requests[0]), RequestOf(requests[1]));
    EXPECT_EQ(RequestOf(requests[1]),
              "size=40 version=1 flags=0x25 pixelType=0 colorBits=16 depthBits=16 stencilBits=0 "
              "auxBuffers=0 layerType=0");
    // A single entry, because the first open was windowed and asked for no mode.
    EXPECT_EQ(SubstituteArguments("ChangeDisplayMode"),
              std::vector<std::string>{"width=1024 height=768 bits=32"});
    const std::vector<std::string> registrations = SubstituteArguments("RegisterWindowClass");
    ASSERT_EQ(registrations.size(), 2u);
    EXPECT_EQ(registrations[0], registrations[1]);
    EXPECT_TRUE(SubstituteClassRegistered("OpenGL"));
    // One and not two: the context of the first open was deleted by its close.
    EXPECT_EQ(SubstituteLiveContexts(), 1);
    EXPECT_TRUE(SubstituteBoxes().empty());
    CloseDisplayWindow();
}

// A re-open that fails at window creation finds no window, device or rendering context left by
// the close before it: its teardown restores the display and unregisters the class, nothing else.
TEST_F(DisplayWindowTest, AReopenThatFailsAtWindowCreation) {
    ASSERT_TRUE(Open(false));
    // Both values are set to the opposite of a fresh start before the close, so the checks at the
    // end would notice a reset by the close or by the re-open.
    keyDown[KeyRight] = true;
    windowActive = false;
    CloseDisplayWindow();
    // Set after the first open, so the next CreateDisplayWindow is the one of the re-open.
    FailService("CreateDisplayWindow");
    const size_t closed = SubstituteCalls().size();

    EXPECT_FALSE(Open(true));

    std::vector<std::string> names = SubstituteServiceNames();
    EXPECT_EQ(
        std::vector<std::string>(names.begin() + closed, names.end()),
        (std::vector<std::string>{"GetProgramInstance", "RegisterWindowClass", "ChangeDisplayMode",
                                  "SetCursorVisible", "AdjustWindowFrame", "CreateDisplayWindow",
                                  "RestoreDisplayMode", "SetCursorVisible", "UnregisterWindowClass",
                                  "ShowMessageBox"}));
    EXPECT_EQ(BoxSummaries(), std::vector<std::string>{
                                  Box(errorCaption, "Window Creation Error.", BoxIconExclamation)});
    // The teardown restores the display but leaves the mode flag as the open set it.
    EXPECT_TRUE(fullscreenMode);
    ExpectNothingLeft();
    // The failed creation made no window, so the last one created is still that of the first open,
    // which the close destroyed.
    EXPECT_FALSE(SubstituteWindowAlive(SubstituteWindow()));
    EXPECT_FALSE(SubstituteClassRegistered("OpenGL"));
    // Held keys and the minimised state are the window procedure's, not the open's.
    EXPECT_TRUE(keyDown[KeyRight]);
    EXPECT_FALSE(windowActive);
}

} // namespace
