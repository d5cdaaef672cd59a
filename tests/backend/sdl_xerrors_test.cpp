// The SDL backend's X error trap on a real X server: an error that a request between its start and
// its end causes, even one that arrives only after the call has returned, makes it report failure;
// a trap without one reports success; and the handler found at the start is back afterwards.
#include <gtest/gtest.h>

#include "platform/sdl/sdl_backend.h"

#include <X11/Xlib.h>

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

} // namespace
