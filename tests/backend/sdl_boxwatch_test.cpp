// The SDL backend's box watch on a real, bare Xvfb of the test's own: which window it takes for the
// box, among windows that carry the box's caption, made by other processes before the watch or
// while it runs, another viewer's box, and a box a window manager had framed before it began; that
// it gives the class and the focus to that window alone, or asks a window manager to activate it;
// that it ends once the box's process has, and by its deadline when the box never shows; and that
// the X errors of its own connection stay with it while the program's still reach the program's
// handler.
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

#include <X11/Xatom.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const caption = "Error";
constexpr int answerLimitMs = 10000;
// Well within the watch's own deadline (5 s): a watch that ends by then did not wait for it.
constexpr int promptLimitMs = 2500;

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
                window = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 20, 20, 200,
                                             100, 0, 0, 0);
            else if (step == 'n') XStoreName(connection, window, caption);
            else if (step == 'm') XMapRaised(connection, window);
            else if (step == 'd') XDestroyWindow(connection, window);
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

// The two window makers; Neither names no maker's window.
enum Who { Own, Other, Neither };

enum Step {
    Make,               // the maker creates its window, unnamed and unmapped
    Name,               // it names the window with the box's caption
    Show,               // it maps the window
    Destroy,            // it destroys the window
    End,                // its process ends, and its window goes with its connection
    Frame,              // the test, as a window manager would, reparents the window into a frame
    Watch,              // a watch for the maker's box begins, and listens
    AwaitWatch,         // that watch ends within a limit longer than its deadline
    AwaitWatchPromptly, // that watch ends well before its deadline
    AwaitFollowed,      // the running watch follows the maker's window, waiting for its name
    AwaitClassed,   // the running watch has given the window the class, and waits for it to show
    ProgramError,   // the test's own connection makes an X error while the watch runs
    PoseAsManager,  // the test names itself the window manager, and listens for requests to it
    AwaitActivation // a request to the manager to activate the window came, as a pager's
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

// The X errors that reach the handler the test had set before any watch, by the connection they
// came on: the watch's must stay with the watch.
std::mutex errorsMutex;
std::vector<Display*> erredConnections;

int RecordError(Display* display, XErrorEvent*) {
    std::lock_guard<std::mutex> lock(errorsMutex);
    erredConnections.push_back(display);
    return 0;
}

size_t ErrorsOn(Display* display, bool onIt) {
    std::lock_guard<std::mutex> lock(errorsMutex);
    size_t count = 0;
    for (Display* erred : erredConnections) count += (erred == display) == onIt;
    return count;
}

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
        erredConnections.clear();
        handlerBefore = XSetErrorHandler(RecordError);
        for (WindowMaker& maker : makers) ASSERT_TRUE(maker.Start(server.display));
    }

    // The makers go first: a watch still running ends with its box's process.
    void TearDown() override {
        for (WindowMaker& maker : makers) maker.Stop();
        for (RunningWatch& watch : watches)
            if (watch.thread.joinable()) watch.thread.join();
        for (Window frame : frames) XDestroyWindow(display, frame);
        if (managerCheck) {
            XDeleteProperty(display, DefaultRootWindow(display), CheckAtom());
            XDestroyWindow(display, managerCheck);
        }
        if (display) XCloseDisplay(display);
        XSetErrorHandler(handlerBefore);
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
        Window frame =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 220, 140, 0, 0, 0);
        frames.push_back(frame);
        XReparentWindow(display, window, frame, 10, 30);
        XMapRaised(display, frame);
        XSync(display, False);
    }

    Atom CheckAtom() { return XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False); }

    // What a window manager shows of itself to clients: the check window named on the root window.
    // The requests sent to the manager come to every client that listens on the root window.
    void NameTestAsManager() {
        Window root = DefaultRootWindow(display);
        managerCheck = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
        XChangeProperty(display, root, CheckAtom(), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&managerCheck), 1);
        XSelectInput(display, root, SubstructureNotifyMask);
        XSync(display, False);
    }

    // The source that the request to activate the window gave (1 an application, 2 a pager), or
    // 0 when none came in time.
    long AwaitActivationSource(Window window) {
        Atom activate = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answerLimitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == ClientMessage && event.xclient.message_type == activate &&
                    event.xclient.window == window)
                    return event.xclient.data.l[0];
            }
            pollfd connection = {ConnectionNumber(display), POLLIN, 0};
            poll(&connection, 1, 10);
        }
        return 0;
    }

    // An error of the program's own, made on the test's connection: a request for a window that
    // is gone.
    void MakeProgramError() {
        Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XDestroyWindow(display, gone);
        XMapWindow(display, gone);
        XSync(display, False);
    }

    bool AwaitWatchEnd(Who who, int limitMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!watches[who].ended && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!watches[who].ended) return false;
        watches[who].thread.join();
        return true;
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
        Who who = action.who;
        WindowMaker& maker = makers[who];
        switch (action.step) {
        case Make:
        case Name:
        case Show:
        case Destroy:
            ASSERT_TRUE(maker.Do(action.step == Make   ? 'c'
                                 : action.step == Name ? 'n'
                                 : action.step == Show ? 'm'
                                                       : 'd'))
                << "a window maker did not answer";
            named[who] = named[who] || action.step == Name;
            gone[who] = gone[who] || action.step == Destroy;
            break;
        case End:
            EndChild(maker.process, SIGKILL);
            gone[who] = true;
            break;
        case Frame:
            FrameWindow(maker.window);
            break;
        case Watch:
            StartWatch(who);
            break;
        case AwaitWatch:
            ASSERT_TRUE(AwaitWatchEnd(who, answerLimitMs))
                << "the watch did not end within " << answerLimitMs << " ms";
            break;
        case AwaitWatchPromptly:
            ASSERT_TRUE(AwaitWatchEnd(who, promptLimitMs))
                << "the watch did not end within " << promptLimitMs << " ms of its box's process";
            break;
        case AwaitFollowed:
            ASSERT_TRUE(AwaitSelected(maker.window, PropertyChangeMask, watches[who].ended))
                << "the watch never followed the box's window";
            break;
        case AwaitClassed:
            ASSERT_TRUE(AwaitClass(maker.window, watches[who].ended))
                << "the watch never gave the box its class";
            break;
        case ProgramError: {
            ASSERT_FALSE(watches[who].ended) << "the watch ended before the program's error";
            size_t before = ErrorsOn(display, true);
            MakeProgramError();
            EXPECT_EQ(ErrorsOn(display, true), before + 1)
                << "the program's own X error during the watch did not reach its handler";
            break;
        }
        case PoseAsManager:
            NameTestAsManager();
            break;
        case AwaitActivation:
            EXPECT_EQ(AwaitActivationSource(maker.window), 2)
                << "no request to activate the box came as a pager's (2; 1 is an application's, "
                   "0 none)";
            break;
        }
    }

    bool AwaitClass(Window window, const std::atomic<bool>& ended) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answerLimitMs);
        while (!ended && ClassOf(window) != "OpenGL") {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return ClassOf(window) == "OpenGL";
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
    XErrorHandler handlerBefore = nullptr;
    WindowMaker makers[2];
    RunningWatch watches[2];
    // By maker: its window was named with the caption; it is gone.
    bool named[2] = {false, false};
    bool gone[2] = {false, false};
    std::vector<Window> frames;
    Window managerCheck = 0;
};

PrivateServer BoxWatchTest::server;

// The box's own window is taken whatever else carries its caption, once it is named; the other
// process's window keeps no class unless a watch of its own (another viewer's) took it, and the
// newest box shown has the focus. No error of a watch's connection reaches the program's handler.
TEST_P(BoxWatchTest, TakesOnlyTheWindowOfTheBoxsProcess) {
    const WatchCase& row = GetParam();
    for (const Action& action : row.actions) {
        Play(action);
        if (HasFatalFailure()) return;
    }
    for (Who who : {Own, Other}) {
        const char* whose = who == Own ? "the box's" : "the other viewer's";
        if (watches[who].started) {
            if (watches[who].thread.joinable()) watches[who].thread.join();
            EXPECT_EQ(watches[who].taken, named[who] ? makers[who].window : 0)
                << whose << " watch took another window than its box";
        }
        if (!gone[who]) {
            EXPECT_EQ(ClassOf(makers[who].window),
                      watches[who].started && named[who] ? "OpenGL" : "")
                << whose << " window has another class than its watch gives";
        }
    }
    EXPECT_EQ(ErrorsOn(display, false), 0u)
        << "X errors of the watch's own connection reached the program's handler";
    Window focus = Focus();
    if (row.focused == Neither) {
        for (Who who : {Own, Other})
            EXPECT_TRUE(gone[who] || focus != makers[who].window)
                << "a window has the focus where the watch should give it none";
    } else {
        EXPECT_EQ(focus, makers[row.focused].window)
            << (row.focused == Own ? "the box" : "the other window") << " does not have the focus";
    }
}

// Each case's steps packed in their order, which clang-format would put one a line.
// clang-format off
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
    // A box answered, or one whose window the server cannot name (over TCP), holds up nothing.
    {"BoxProcessEndsBeforeItsWindowIsNamed",
     {{Own, Watch}, {Own, Make}, {Own, AwaitFollowed}, {Own, End}, {Own, AwaitWatchPromptly}},
     Neither},
    {"BoxProcessEndsBeforeItMakesAWindow", {{Own, Watch}, {Own, End}, {Own, AwaitWatchPromptly}},
     Neither},
    // The watch then waits for the box to show, querying a window that is gone.
    {"BoxDestroyedUnmappedWhileItsProcessRunsOn",
     {{Own, Watch}, {Own, Make}, {Own, Name}, {Own, AwaitClassed}, {Own, Destroy},
      {Own, ProgramError}, {Own, AwaitWatch}},
     Neither},
    {"BoxActivatedThroughTheManager",
     {{Own, PoseAsManager}, {Own, Watch}, {Own, Make}, {Own, Name}, {Own, Show},
      {Own, AwaitActivation}, {Own, AwaitWatch}},
     Neither},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Windows, BoxWatchTest, testing::ValuesIn(watchCases),
                         [](const testing::TestParamInfo<WatchCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
