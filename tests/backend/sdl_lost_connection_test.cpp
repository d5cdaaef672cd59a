// The SDL backend with its X server gone, on an Xvfb of the test's own that the test ends: until
// then SDL's connection does not count as lost, even with the server's events waiting unread on
// it; once the server has gone it does, on the local socket and over TCP alike, and the end on
// it is Xlib's, with status 1 and Xlib's message.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

#include "platform/sdl/sdl_backend.h"

namespace {

struct LostConnectionCase {
    const char* name;
    // Whether the viewer reaches the server over TCP (localhost:N), as over ssh -X.
    bool tcp;
};

std::ostream& operator<<(std::ostream& out, const LostConnectionCase& row) {
    return out << row.name;
}

// A private Xvfb: the display the viewer is given, and the server's process ID.
struct Server {
    std::string display;
    std::string pid;
};

Server StartServer(bool tcp) {
    std::string command = std::string(PRIVATE_X_SCRIPT) + " start --screen 640x480x24";
    FILE* started = popen((command + (tcp ? " --tcp" : "")).c_str(), "r");
    char display[32] = {};
    char pid[32] = {};
    bool announced = started && std::fscanf(started, "%31s %31s", display, pid) == 2;
    if (started) pclose(started);
    if (!announced) return {};
    return {tcp ? std::string("localhost") + display : std::string(display), pid};
}

void StopServer(const Server& server) {
    std::system((std::string(PRIVATE_X_SCRIPT) + " stop " + server.pid).c_str());
}

// Whether SDL's connection has an event waiting unread on its socket. Xlib reads what has come
// whenever it writes on the connection, so the event is sent from a connection of its own to a
// window of SDL's connection, which the server then sends it to.
bool AnswersWaitUnread() {
    Window own =
        XCreateSimpleWindow(sdlXConnection, DefaultRootWindow(sdlXConnection), 0, 0, 1, 1, 0, 0, 0);
    XSync(sdlXConnection, False);
    Display* sender = XOpenDisplay(nullptr);
    if (!sender) return false;
    XEvent message = {};
    message.xclient.type = ClientMessage;
    message.xclient.window = own;
    message.xclient.format = 32;
    XSendEvent(sender, own, False, NoEventMask, &message);
    XCloseDisplay(sender);
    pollfd connection = {ConnectionNumber(sdlXConnection), POLLIN, 0};
    return poll(&connection, 1, 10000) == 1;
}

bool LostWithin(std::chrono::seconds patience) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (!XConnectionLost()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// In the death test's process: SDL's video on the server, a shown window, an event left unread,
// then the server ended. Each step that goes wrong ends the process with a status
// of its own; only the end on the lost connection gives 1.
void EndTheServerUnderSdl(const Server& server) {
    setenv("DISPLAY", server.display.c_str(), 1);
    if (!InitVideo() || !SdlConnection()) _exit(2);
    SDL_Window* window = SDL_CreateWindow("lost", 0, 0, 64, 64, SDL_WINDOW_SHOWN);
    if (!window || !AnswersWaitUnread()) _exit(3);
    if (XConnectionLost()) _exit(4);
    kill(std::atoi(server.pid.c_str()), SIGTERM);
    if (!LostWithin(std::chrono::seconds(10))) _exit(5);
    EndOnLostXConnection();
    _exit(6);
}

class LostConnection : public testing::TestWithParam<LostConnectionCase> {};

TEST_P(LostConnection, CountsOnlyOnceTheServerHasGoneAndEndsWithOne) {
    Server server = StartServer(GetParam().tcp);
    ASSERT_FALSE(server.pid.empty()) << "Xvfb did not start";
    EXPECT_EXIT(EndTheServerUnderSdl(server), testing::ExitedWithCode(1),
                "X connection to .* broken|XIO: +fatal IO error");
    StopServer(server);
}

INSTANTIATE_TEST_SUITE_P(Displays, LostConnection,
                         testing::Values(LostConnectionCase{"LocalSocket", false},
                                         LostConnectionCase{"Tcp", true}),
                         [](const testing::TestParamInfo<LostConnectionCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
