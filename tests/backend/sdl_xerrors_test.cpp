// The SDL backend's X error trap on a real X server: an error that a request between its start and
// its end causes, even one that arrives only after the call has returned, makes it report failure;
// a trap without one reports success; the handler found at the start is back afterwards; and a
// trap inside another, on a connection of its own, leaves the outer one its own result.
#include <gtest/gtest.h>

#include "platform/sdl/sdl_backend.h"

#include <X11/Xlib.h>

#include <ostream>
#include <string>

namespace {

int errorsSeenByOuterHandler = 0;

int CountOuterError(Display*, XErrorEvent*) {
    ++errorsSeenByOuterHandler;
    return 0;
}

// A hidden SDL window on the server DISPLAY names, and an X window of the test's own on the same
// connection: the test's window is mapped for a request that succeeds, and once destroyed its ID
// names no window, which makes a request on it fail with BadWindow.
class XErrorTrapTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        sdlWindow = SDL_CreateWindow("trap", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
        ASSERT_NE(sdlWindow, nullptr) << SDL_GetError();
        Window sdlXWindow = 0;
        ASSERT_TRUE(GetX11Window(sdlWindow, display, sdlXWindow));
        ownWindow = XCreateSimpleWindow(display, sdlXWindow, 0, 0, 8, 8, 0, 0, 0);
        goneWindow = XCreateSimpleWindow(display, sdlXWindow, 0, 0, 8, 8, 0, 0, 0);
        XDestroyWindow(display, goneWindow);
        XSync(display, False);
        previousHandler = XSetErrorHandler(CountOuterError);
        errorsSeenByOuterHandler = 0;
    }

    void TearDown() override {
        if (display) {
            XSetErrorHandler(previousHandler);
            XDestroyWindow(display, ownWindow);
        }
        if (sdlWindow) SDL_DestroyWindow(sdlWindow);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // The request is only queued here: its error, if any, reaches the client when it next reads
    // the server's answers, which the trap's end must make happen.
    bool TrapAround(Window mapped) {
        BeginXErrorTrap();
        XMapWindow(display, mapped);
        return EndXErrorTrap(sdlWindow);
    }

    SDL_Window* sdlWindow = nullptr;
    Display* display = nullptr;
    Window ownWindow = 0, goneWindow = 0;
    XErrorHandler previousHandler = nullptr;
};

TEST_F(XErrorTrapTest, ARequestOnAWindowThatIsGoneFailsTheTrap) {
    EXPECT_FALSE(TrapAround(goneWindow));
    EXPECT_EQ(errorsSeenByOuterHandler, 0) << "the error passed the trap";
}

TEST_F(XErrorTrapTest, RequestsWithoutAnErrorPassTheTrap) { EXPECT_TRUE(TrapAround(ownWindow)); }

TEST_F(XErrorTrapTest, AnErrorInOneTrapDoesNotFailTheNext) {
    EXPECT_FALSE(TrapAround(goneWindow));
    EXPECT_TRUE(TrapAround(ownWindow));
}

TEST_F(XErrorTrapTest, TheHandlerFoundAtTheStartIsBackAtTheEnd) {
    EXPECT_TRUE(TrapAround(ownWindow));
    XMapWindow(display, goneWindow);
    XSync(display, False);
    EXPECT_EQ(errorsSeenByOuterHandler, 1);
}

// A trap opened inside another, as reading the primary output's corner on a short connection
// happens inside the trap around making the native window: each trap reports the errors of its
// own requests, whichever of them errs, and the outer's end puts back the handler in force before
// both.
struct NestedTrapCase {
    const char* name;
    bool outerErrsBeforeInner, innerErrs, outerErrsAfterInner;
    bool innerClean, outerClean;
};

const NestedTrapCase nestedTrapCases[] = {
    {"NeitherErrs", false, false, false, true, true},
    {"OnlyTheInnerErrs", false, true, false, false, true},
    {"TheOuterErrsBeforeTheInner", true, false, false, true, false},
    {"TheOuterErrsAfterTheInner", false, false, true, true, false},
    {"BothErr", true, true, false, false, false},
};

void PrintTo(const NestedTrapCase& row, std::ostream* out) { *out << row.name; }

class NestedXErrorTrapTest : public XErrorTrapTest,
                             public testing::WithParamInterface<NestedTrapCase> {
protected:
    // A request on the SDL connection, queued: its error, if any, comes with the outer trap's
    // end, which synchronises that connection.
    void OuterRequest(bool errs) { XMapWindow(display, errs ? goneWindow : ownWindow); }
};

TEST_P(NestedXErrorTrapTest, EachTrapHasItsOwnResultAndTheHandlerBeforeIsBack) {
    const NestedTrapCase& row = GetParam();
    Display* shortConnection = XOpenDisplay(nullptr);
    ASSERT_NE(shortConnection, nullptr);
    BeginXErrorTrap();
    OuterRequest(row.outerErrsBeforeInner);
    XSync(display, False);
    BeginXErrorTrap();
    XMapWindow(shortConnection, row.innerErrs ? goneWindow : DefaultRootWindow(shortConnection));
    XSync(shortConnection, False);
    bool innerClean = EndXErrorTrap(nullptr);
    OuterRequest(row.outerErrsAfterInner);
    bool outerClean = EndXErrorTrap(sdlWindow);
    XCloseDisplay(shortConnection);
    EXPECT_EQ(innerClean, row.innerClean);
    EXPECT_EQ(outerClean, row.outerClean);
    EXPECT_EQ(errorsSeenByOuterHandler, 0) << "an error passed the traps";
    XMapWindow(display, goneWindow);
    XSync(display, False);
    EXPECT_EQ(errorsSeenByOuterHandler, 1) << "the handler before the traps is not back";
}

INSTANTIATE_TEST_SUITE_P(Rows, NestedXErrorTrapTest, testing::ValuesIn(nestedTrapCases),
                         [](const testing::TestParamInfo<NestedTrapCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
