// The SDL backend's wait for input, on a real Xvfb of the test's own: it returns at once while a
// message is pending, whether the backend's own queue or the shared poll holds it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/message_poll.h"
#include "platform/sdl/sdl_backend.h"

namespace {

// Wakes a wait after a while with an event of its own (SDL_PushEvent may be called from any
// thread), and tells whether it had to.
class Watchdog {
public:
    explicit Watchdog(std::chrono::milliseconds patience)
        : thread([this, patience] {
              std::unique_lock<std::mutex> lock(mutex);
              if (done.wait_for(lock, patience, [this] { return cancelled; })) return;
              fired = true;
              SDL_Event wake = {};
              wake.type = SDL_USEREVENT;
              SDL_PushEvent(&wake);
          }) {}
    // True when the watchdog had to wake the wait.
    bool Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            cancelled = true;
        }
        done.notify_one();
        thread.join();
        return fired;
    }

private:
    std::mutex mutex;
    std::condition_variable done;
    bool cancelled = false;
    bool fired = false;
    std::thread thread;
};

// Whether WaitForMessage waited until the watchdog woke it.
bool WaitedForTheWatchdog(std::chrono::milliseconds patience) {
    Watchdog watchdog(patience);
    WaitForMessage();
    return watchdog.Stop();
}

// Empties SDL's queue and the backend's: no input is pending afterwards.
void DrainEverything() {
    WindowMessage message = {};
    for (int idle = 0; idle < 2;) idle = PollMessage(message) ? 0 : idle + 1;
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// A key's press and release, handed to the shared poll as a platform's queue would.
std::vector<WindowMessage> tapQueue;
bool TakeTap(WindowMessage& message) {
    if (tapQueue.empty()) return false;
    message = tapQueue.front();
    tapQueue.erase(tapQueue.begin());
    return true;
}

// The process ID of the Xvfb the tests started, stopped as the test program ends (the video
// stays on it till then).
std::string serverPid;

void StopQuietServer() {
    std::system((std::string(PRIVATE_X_SCRIPT) + " stop " + serverPid).c_str());
}

// A display no other program uses: the windows that other tests make on a shared one send events
// that rightly wake the wait.
void StartQuietServer() {
    FILE* started = popen(PRIVATE_X_SCRIPT " start --screen 640x480x24", "r");
    char display[32] = {};
    char pid[32] = {};
    bool announced = started && std::fscanf(started, "%31s %31s", display, pid) == 2;
    if (started) pclose(started);
    if (!announced) return;
    setenv("DISPLAY", display, 1);
    serverPid = pid;
    std::atexit(StopQuietServer);
}

class SdlWait : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (serverPid.empty()) StartQuietServer();
    }

    void SetUp() override {
        ASSERT_FALSE(serverPid.empty()) << "Xvfb did not start";
        ASSERT_TRUE(InitVideo()) << "Xvfb cannot be reached";
        DrainEverything();
    }
    void TearDown() override { DrainEverything(); }
};

constexpr std::chrono::milliseconds patience(2000);

TEST_F(SdlWait, WaitsWhileNothingIsPending) {
    EXPECT_TRUE(WaitedForTheWatchdog(std::chrono::milliseconds(300)));
}

TEST_F(SdlWait, ReturnsAtOnceWhileAMessageIsQueued) {
    PostQuit(0);
    EXPECT_FALSE(WaitedForTheWatchdog(patience));
    WindowMessage message = {};
    ASSERT_TRUE(PollMessage(message));
    EXPECT_EQ(message.message, MessageQuit);
}

TEST_F(SdlWait, ReturnsAtOnceWhileTheShortReleaseIsHeldBack) {
    tapQueue = {{nullptr, MessageKeyDown, KeyEscape, 1}, {nullptr, MessageKeyUp, KeyEscape, 1}};
    WindowMessage message = {};
    ASSERT_TRUE(PollMessageSeeingPresses(message, TakeTap));
    ASSERT_FALSE(PollMessageSeeingPresses(message, TakeTap)) << "the release waits an idle pass";
    ASSERT_TRUE(ReleaseHeldBack());
    EXPECT_FALSE(WaitedForTheWatchdog(patience));
    ASSERT_TRUE(PollMessage(message));
    EXPECT_EQ(message.message, MessageKeyUp);
}

} // namespace
