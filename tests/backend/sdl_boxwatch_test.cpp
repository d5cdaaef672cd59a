// The SDL backend's box watch on a real, bare Xvfb of the test's own: which window it takes for the
// box, among windows that carry the box's caption, made by other processes before the watch or
// while it runs, another viewer's box, and a box a window manager had framed before it began; and
// that it gives the class and the focus to that window alone.
#include <gtest/gtest.h>

#include "platform/sdl/sdl_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const caption = "Error";
constexpr int answerLimitMs = 10000;

// Reads size bytes from fd within the limit; false on time-out or end of file.
bool ReadWithin(int fd, void* into, size_t size) {
    pollfd readable = {fd, POLLIN, 0};
    return poll(&readable, 1, answerLimitMs) == 1 && read(fd, into, size) == ssize_t(size);
}

// A child that dies with the test, however the test ends.
pid_t ForkDyingWithTest() {
    pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
    }
    return child;
}

void EndChild(pid_t& child, int signal) {
    if (child <= 0) return;
    kill(child, signal);
    waitpid(child, nullptr, 0);
    child = 0;
}

// Xvfb without a window manager, on a display number it picks itself and announces.
struct PrivateServer {
    pid_t process = 0;
    std::string display;

    bool Start() {
        int announce[2];
        if (pipe(announce) != 0) return false;
        process = ForkDyingWithTest();
        if (process == 0) {
            close(announce[0]);
            // The server's notes on the display numbers it tried would only crowd the output.
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            std::string fd = std::to_string(announce[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(announce[1]);
        char number[16] = {};
        bool announced = process > 0 && ReadWithin(announce[0], number, 1);
        for (size_t i = 1; announced && number[i - 1] != '\n' && i < sizeof number - 1; ++i)
            announced = ReadWithin(announce[0], number + i, 1);
        close(announce[0]);
        display = ":" + std::string(number, std::strcspn(number, "\n"));
        return announced;
    }

    void Stop() { EndChild(process, SIGTERM); }
};

// A process of its own that makes one top-level window on the server, one step at a time as the
// test asks, and answers with the window once the server has done the step.
struct WindowMaker {
    pid_t process = 0;
    int commands = -1;
    int answers = -1;
    Window window = 0;

    static void Serve(const std::string& display, int commands, int answers) {
        Display* connection = XOpenDisplay(display.c_str());
        Window window = 0;
        char step = 0;
        while (connection && read(commands, &step, 1) == 1) {
            if (step == 'c')
                window = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 20, 20,
                                             200, 100, 0, 0, 0);
            else if (step == 'n')
                XStoreName(connection, window, caption);
            else if (step == 'm')
                XMapRaised(connection, window);
            XSync(connection, False);
            if (write(answers, &window, sizeof window) != sizeof window) break;
        }
        _exit(0);
    }

    bool Start(const std::string& display) {
        int toMaker[2], fromMaker[2];
        if (pipe(toMaker) != 0 || pipe(fromMaker) != 0) return false;
        process = ForkDyingWithTest();
        if (process == 0) {
            close(toMaker[1]);
            close(fromMaker[0]);
            Serve(display, toMaker[0], fromMaker[1]);
        }
        close(toMaker[0]);
        close(fromMaker[1]);
        commands = toMaker[1];
        answers = fromMaker[0];
        return process > 0;
    }

    bool Do(char step) {
        return write(commands, &step, 1) == 1 && ReadWithin(answers, &window, sizeof window);
    }

    void Stop() {
        for (int* fd : {&commands, &answers}) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
        EndChild(process, SIGKILL);
    }
};

// One watch, on a thread of the test, for the box of one maker's process.
struct RunningWatch {
    bool started = false;
    std::atomic<bool> ended{false};
    std::thread thread;
    unsigned long taken = 0;
};

enum Who { Own, Other };

enum Step {
    Make,         // the maker creates its window, unnamed and unmapped
    Name,         // it names the window with the box's caption
    Show,         // it maps the window
    Frame,        // the test, as a window manager would, reparents the window into a frame
    Watch,        // a watch for the maker's box begins, and listens
    AwaitWatch,   // that watch has ended
    AwaitFollowed // the running watch follows the maker's window, waiting for its name
};

struct Action {
    Who who;
    Step step;
};

struct WatchCase {
    const char* name;
    std::vector<Action> actions;
    Who focused; // the window that has the focus at the end
};

void PrintTo(const WatchCase& row, std::ostream* out) { *out << row.name; }

class BoxWatchTest : public testing::TestWithParam<WatchCase> {
protected:
    static void SetUpTestSuite() {
        XInitThreads();
        if (!server.Start()) server.Stop();
    }

    static void TearDownTestSuite() { server.Stop(); }

    void SetUp() override {
        ASSERT_GT(server.process, 0) << "Xvfb did not start";
        display = XOpenDisplay(server.display.c_str());
        ASSERT_NE(display, nullptr);
        for (WindowMaker& maker : makers) ASSERT_TRUE(maker.Start(server.display));
    }

    void TearDown() override {
        for (RunningWatch& watch : watches)
            if (watch.thread.joinable()) watch.thread.join();
        for (WindowMaker& maker : makers) maker.Stop();
        for (Window frame : frames) XDestroyWindow(display, frame);
        if (display) XCloseDisplay(display);
    }

    // Whether the window's event mask, as all clients have selected it, comes to have the bits
    // (or the watch that would select them has ended already).
    bool AwaitSelected(Window window, long mask, const std::atomic<bool>& ended) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answerLimitMs);
        XWindowAttributes attributes;
        while (!ended && XGetWindowAttributes(display, window, &attributes) &&
               (attributes.all_event_masks & mask) != mask) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    void FrameWindow(Window window) {
        Window frame = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 220, 140,
                                           0, 0, 0);
        frames.push_back(frame);
        XReparentWindow(display, window, frame, 10, 30);
        XMapRaised(display, frame);
        XSync(display, False);
    }

    void StartWatch(Who who) {
        pid_t boxProcess = makers[who].process;
        RunningWatch& watch = watches[who];
        watch.started = true;
        watch.thread = std::thread([&watch, boxProcess] {
            watch.taken = WatchForBox(server.display.c_str(), caption, boxProcess);
            watch.ended = true;
        });
        ASSERT_TRUE(AwaitSelected(DefaultRootWindow(display), SubstructureNotifyMask, watch.ended))
            << "the watch never listened";
    }

    void Play(const Action& action) {
        WindowMaker& maker = makers[action.who];
        switch (action.step) {
        case Make:
        case Name:
        case Show:
            ASSERT_TRUE(maker.Do(action.step == Make ? 'c' : action.step == Name ? 'n' : 'm'))
                << "a window maker did not answer";
            break;
        case Frame:
            FrameWindow(maker.window);
            break;
        case Watch:
            StartWatch(action.who);
            break;
        case AwaitWatch:
            watches[action.who].thread.join();
            break;
        case AwaitFollowed:
            ASSERT_TRUE(AwaitSelected(maker.window, PropertyChangeMask, watches[Own].ended))
                << "the watch never followed the box's window";
            break;
        }
    }

    std::string ClassOf(Window window) {
        XClassHint hint = {};
        if (!window || !XGetClassHint(display, window, &hint)) return "";
        std::string name = hint.res_name ? hint.res_name : "";
        XFree(hint.res_name);
        XFree(hint.res_class);
        return name;
    }

    Window Focus() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus;
    }

    static PrivateServer server;
    Display* display = nullptr;
    WindowMaker makers[2];
    RunningWatch watches[2];
    std::vector<Window> frames;
};

PrivateServer BoxWatchTest::server;

// The box's own window is taken whatever else carries its caption; the other process's window
// keeps no class unless a watch of its own (another viewer's) took it, and the newest box shown
// has the focus.
TEST_P(BoxWatchTest, TakesOnlyTheWindowOfTheBoxsProcess) {
    const WatchCase& row = GetParam();
    for (const Action& action : row.actions) {
        Play(action);
        if (HasFatalFailure()) return;
    }
    for (Who who : {Own, Other}) {
        if (!watches[who].started) continue;
        if (watches[who].thread.joinable()) watches[who].thread.join();
        EXPECT_EQ(watches[who].taken, makers[who].window)
            << (who == Own ? "the box's watch" : "the other viewer's watch")
            << " took another window than its box";
    }
    EXPECT_EQ(ClassOf(makers[Own].window), "OpenGL");
    EXPECT_EQ(ClassOf(makers[Other].window), watches[Other].started ? "OpenGL" : "")
        << "the other process's window was given a class";
    EXPECT_EQ(Focus(), makers[row.focused].window)
        << (row.focused == Own ? "the box" : "the other window") << " does not have the focus";
}

const WatchCase watchCases[] = {
    {"OwnBox", {{Own, Watch}, {Own, Make}, {Own, Name}, {Own, Show}}, Own},
    {"ForeignWithTheCaptionUpBeforeTheWatch",
     {{Other, Make}, {Other, Name}, {Other, Show}, {Own, Watch}, {Own, Make}, {Own, Name},
      {Own, Show}},
     Own},
    {"ForeignMadeWhileTheWatchWaitsForTheBox",
     {{Own, Watch}, {Other, Make}, {Other, Name}, {Other, Show}, {Own, Make}, {Own, Name},
      {Own, Show}},
     Own},
    {"ForeignMadeWhileTheBoxIsUpUnnamed",
     {{Own, Watch}, {Own, Make}, {Own, AwaitFollowed}, {Other, Make}, {Other, Name},
      {Other, Show}, {Own, Name}, {Own, Show}},
     Own},
    {"SecondViewersBoxUpBeforeTheWatch",
     {{Other, Watch}, {Other, Make}, {Other, Name}, {Other, Show}, {Other, AwaitWatch},
      {Own, Watch}, {Own, Make}, {Own, Name}, {Own, Show}},
     Own},
    {"OwnBoxFramedBeforeTheWatch",
     {{Own, Make}, {Own, Name}, {Own, Show}, {Own, Frame}, {Own, Watch}},
     Own},
    {"OwnBoxFramedBeforeTheWatchBelowAFramedForeign",
     {{Own, Make}, {Own, Name}, {Own, Show}, {Own, Frame}, {Other, Make}, {Other, Name},
      {Other, Show}, {Other, Frame}, {Own, Watch}},
     Own},
};

INSTANTIATE_TEST_SUITE_P(Windows, BoxWatchTest, testing::ValuesIn(watchCases),
                         [](const testing::TestParamInfo<WatchCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
