// AppMain driven through the substitute backend: the start-up question, one message per pass,
// drawing only on idle passes of an active window, Escape, the close request, the quit code, the
// F1 rebuild with its failures, and the exit status of every way a run ends, on real Mesa
// contexts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/app_main.h"
#include "shell_fixture.h"

namespace {

// A message queued by the poll hook just before the PollMessage call of that number takes the
// next message; the substitute's own messages (activation and size after each show) come first.
struct ScriptedMessage {
    int poll;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

struct InjectedFailure {
    const char* service;
    int nth;
};

// A run of the frame loop: what it is given, then what it must come to. Each row names what it
// sets; a field it leaves keeps the default here.
struct LoopCase {
    explicit LoopCase(const char* caseName) : name(caseName) {}

    const char* name;
    std::vector<int> answers; // the start-up question's, then any fallback question's
    bool refuseModes = false;
    std::vector<InjectedFailure> failures;
    std::vector<ScriptedMessage> script;

    int exitCode = 0;
    int polls = 0;                    // PollMessage calls in the whole run
    int idlePasses = 0;               // passes that applied the controls (Right is held throughout)
    int presents = 0;                 // frames drawn and presented
    std::vector<std::string> windows; // the style of every window asked for: popup or framed
    int modeRequests = 0;             // ChangeDisplayMode calls
    int closes = 1;                   // teardowns (each unregisters the class)
    bool fullscreenAfter = false;
    std::vector<std::string> laterBoxes; // the boxes after the start-up question

    LoopCase& Answers(std::vector<int> given) {
        answers = std::move(given);
        return *this;
    }
    LoopCase& RefuseModes() {
        refuseModes = true;
        return *this;
    }
    LoopCase& Failing(const char* service, int nth) {
        failures.push_back({service, nth});
        return *this;
    }
    LoopCase& Script(std::vector<ScriptedMessage> played) {
        script = std::move(played);
        return *this;
    }

    LoopCase& ExitCode(int code) {
        exitCode = code;
        return *this;
    }
    LoopCase& Polls(int count) {
        polls = count;
        return *this;
    }
    LoopCase& IdlePasses(int count) {
        idlePasses = count;
        return *this;
    }
    LoopCase& Presents(int count) {
        presents = count;
        return *this;
    }
    LoopCase& Windows(std::vector<std::string> styles) {
        windows = std::move(styles);
        return *this;
    }
    LoopCase& ModeRequests(int count) {
        modeRequests = count;
        return *this;
    }
    LoopCase& Closes(int count) {
        closes = count;
        return *this;
    }
    LoopCase& FullscreenAfter() {
        fullscreenAfter = true;
        return *this;
    }
    LoopCase& LaterBoxes(std::vector<std::string> boxes) {
        laterBoxes = std::move(boxes);
        return *this;
    }
};

// Past this many polls the loop is taken to be stuck: a quit with this code ends it.
constexpr int pollLimit = 500;
constexpr int stuckCode = 99;

const std::vector<ScriptedMessage>* runningScript = nullptr;

void PlayScript(int poll) {
    if (poll > pollLimit) {
        QueueMessage(MessageQuit, stuckCode);
        return;
    }
    for (const ScriptedMessage& scripted : *runningScript) {
        if (scripted.poll == poll) QueueMessage(scripted.message, scripted.wParam, scripted.lParam);
    }
}

// viewYaw after the controls have run passes times with only Right held, from 0.
float YawAfter(int passes) {
    const float savedYaw = viewYaw;
    bool savedKeys[256];
    std::copy(std::begin(keyDown), std::end(keyDown), savedKeys);
    std::fill(std::begin(keyDown), std::end(keyDown), false);
    keyDown[KeyRight] = true;
    viewYaw = 0.0f;
    for (int i = 0; i < passes; ++i) ApplyControlKeys();
    const float yaw = viewYaw;
    viewYaw = savedYaw;
    std::copy(savedKeys, savedKeys + 256, std::begin(keyDown));
    return yaw;
}

std::vector<std::string> WindowStyles() {
    std::vector<std::string> styles;
    for (const std::string& arguments : SubstituteArguments("CreateDisplayWindow")) {
        styles.push_back(arguments.find("style=0x86000000") != std::string::npos ? "popup"
                                                                                 : "framed");
    }
    return styles;
}

const std::string startQuestion = Box(
    "Start FullScreen?", "Would You Like To Run In Fullscreen Mode?", BoxYesNo | BoxIconQuestion);

using FrameLoopTest = ShellTest;

TEST_F(FrameLoopTest, RunsOfTheFrameLoop) {
    const uint32_t minimised = 0x00010000;
    const std::string fallback = Box("Vabu GL",
                                     "The Requested Fullscreen Mode Is Not Supported By\n"
                                     "Your Video Card. Use Windowed Mode Instead?",
                                     BoxYesNo | BoxIconExclamation);
    const std::string creationError = Box("ERROR", "Window Creation Error.", BoxIconExclamation);
    // Passes 1 and 2 take the activation and size of the shown window.
    const LoopCase cases[] = {
        LoopCase("No opens a framed window; Escape ends with 0")
            .Answers({AnswerNo})
            .Script({{5, MessageKeyDown, KeyEscape, 0}})
            .Polls(6)
            .IdlePasses(3)
            .Presents(2)
            .Windows({"framed"}),
        LoopCase("Yes opens fullscreen")
            .Answers({AnswerYes})
            .Script({{5, MessageKeyDown, KeyEscape, 0}})
            .Polls(6)
            .IdlePasses(3)
            .Presents(2)
            .Windows({"popup"})
            .ModeRequests(1)
            .FullscreenAfter(),
        LoopCase("an unanswered question opens fullscreen")
            .Script({{5, MessageKeyDown, KeyEscape, 0}})
            .Polls(6)
            .IdlePasses(3)
            .Presents(2)
            .Windows({"popup"})
            .ModeRequests(1)
            .FullscreenAfter(),
        LoopCase("the close request ends with 0 after one more pass")
            .Answers({AnswerNo})
            .Script({{3, MessageClose, 0, 0}})
            .Polls(4)
            .Windows({"framed"}),
        LoopCase("the system close command ends with 0")
            .Answers({AnswerNo})
            .Script({{3, MessageSysCommand, SysCommandClose, 0}})
            .Polls(4)
            .Windows({"framed"}),
        LoopCase("the quit message's code is the exit code")
            .Answers({AnswerNo})
            .Script({{4, MessageQuit, 7, 0}})
            .ExitCode(7)
            .Polls(4)
            .IdlePasses(1)
            .Presents(1)
            .Windows({"framed"}),
        LoopCase("one message per pass, no frame while messages wait")
            .Answers({AnswerNo})
            .Script({{3, MessageKeyDown, KeyQ, 0},
                     {3, MessageKeyUp, KeyQ, 0},
                     {3, MessageKeyDown, KeyQ, 0},
                     {3, MessageKeyUp, KeyQ, 0},
                     {3, MessageKeyDown, KeyQ, 0},
                     {9, MessageKeyDown, KeyEscape, 0}})
            .Polls(10)
            .IdlePasses(2)
            .Presents(1)
            .Windows({"framed"}),
        LoopCase("minimised: no frames, and Escape waits for the restore")
            .Answers({AnswerNo})
            .Script({{3, MessageActivate, minimised, 0},
                     {5, MessageKeyDown, KeyEscape, 0},
                     {8, MessageActivate, 1, 0}})
            .Polls(9)
            .IdlePasses(4)
            .Presents(0)
            .Windows({"framed"}),
        LoopCase("Escape and F1 in one pass: rebuilt, then closed")
            .Answers({AnswerNo})
            .Script({{3, MessageKeyDown, KeyF1, 0}, {3, MessageKeyDown, KeyEscape, 0}})
            .Polls(5)
            .IdlePasses(1)
            .Presents(0)
            .Windows({"framed", "popup"})
            .ModeRequests(1)
            .Closes(2)
            .FullscreenAfter(),
        LoopCase("F1 rebuilds with the other mode, and its auto-repeat again")
            .Answers({AnswerNo})
            .Script({{3, MessageKeyDown, KeyF1, 0},
                     {7, MessageKeyDown, KeyF1, 0},
                     {11, MessageKeyDown, KeyEscape, 0}})
            .Polls(12)
            .IdlePasses(3)
            .Presents(2)
            .Windows({"framed", "popup", "framed"})
            .ModeRequests(1)
            .Closes(3),
        LoopCase("a failed rebuild ends with 1 and no further close")
            .Answers({AnswerNo})
            .Failing("CreateDisplayWindow", 2)
            .Script({{3, MessageKeyDown, KeyF1, 0}})
            .ExitCode(1)
            .Polls(4)
            .IdlePasses(1)
            .Presents(1)
            .Windows({"framed", "popup"})
            .ModeRequests(1)
            .Closes(2)
            .FullscreenAfter()
            .LaterBoxes({creationError}),
        LoopCase("a failed start-up open ends with 1")
            .Answers({AnswerNo})
            .Failing("CreateDisplayWindow", 1)
            .ExitCode(1)
            .Windows({"framed"})
            .LaterBoxes({creationError}),
        LoopCase("a fullscreen rebuild that falls back asks for fullscreen again on the next F1")
            .Answers({AnswerNo, AnswerYes, AnswerYes})
            .RefuseModes()
            .Script({{3, MessageKeyDown, KeyF1, 0},
                     {7, MessageKeyDown, KeyF1, 0},
                     {11, MessageKeyDown, KeyEscape, 0}})
            .Polls(12)
            .IdlePasses(3)
            .Presents(2)
            .Windows({"framed", "framed", "framed"})
            .ModeRequests(2)
            .Closes(3)
            .LaterBoxes({fallback, fallback}),
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSubstitute();
        ResetShellState();
        for (int answer : c.answers) QueueBoxAnswer(answer);
        RefuseDisplayModes(c.refuseModes);
        for (const InjectedFailure& failure : c.failures) FailService(failure.service, failure.nth);
        keyDown[KeyRight] = true;
        runningScript = &c.script;
        SetPollHook(PlayScript);

        const int exitCode = AppMain(nullptr, nullptr, "", 0);

        SetPollHook(nullptr);
        EXPECT_EQ(exitCode, c.exitCode);
        EXPECT_EQ(SubstituteCallCount("PollMessage"), c.polls);
        EXPECT_FLOAT_EQ(viewYaw, YawAfter(c.idlePasses));
        EXPECT_EQ(SubstituteCallCount("PresentFrame"), c.presents);
        EXPECT_EQ(WindowStyles(), c.windows);
        EXPECT_EQ(SubstituteCallCount("ChangeDisplayMode"), c.modeRequests);
        EXPECT_EQ(SubstituteCallCount("UnregisterWindowClass"), c.closes);
        EXPECT_EQ(fullscreenMode, c.fullscreenAfter);
        std::vector<std::string> boxes = {startQuestion};
        boxes.insert(boxes.end(), c.laterBoxes.begin(), c.laterBoxes.end());
        EXPECT_EQ(BoxSummaries(), boxes);
        // However the run ended, nothing is left behind.
        EXPECT_FALSE(SubstituteClassRegistered("OpenGL"));
        EXPECT_FALSE(SubstituteWindowAlive(SubstituteWindow()));
        EXPECT_EQ(SubstituteLiveContexts(), 0);
        EXPECT_FALSE(SubstituteDisplaySwitched());
        EXPECT_TRUE(SubstituteCursorVisible());
    }
}

// How a run ends and the status it ends with: 0 only for a run the user ended whose teardowns
// all went well, 1 for every open that failed and every teardown that reported a failed release.
struct StatusCase {
    const char* name;
    std::function<void()> arrange; // answers, refusals and failures, before AppMain runs
    std::vector<ScriptedMessage> script;
    int exitCode;
};

TEST_F(FrameLoopTest, TheExitStatusSaysWhetherTheRunWentWell) {
    const ScriptedMessage escape = {3, MessageKeyDown, KeyEscape, 0};
    const ScriptedMessage f1 = {3, MessageKeyDown, KeyF1, 0};
    // The window rebuilt by F1 takes passes 4 and 5 for its activation and size.
    const ScriptedMessage escapeAfterRebuild = {7, MessageKeyDown, KeyEscape, 0};
    auto windowed = [](const char* failing) {
        return [failing] {
            QueueBoxAnswer(AnswerNo);
            if (*failing) FailService(failing);
        };
    };
    const StatusCase cases[] = {
        {"Escape", windowed(""), {escape}, 0},
        {"the close request", windowed(""), {{3, MessageClose, 0, 0}}, 0},
        {"F1, then Escape", windowed(""), {f1, escapeAfterRebuild}, 0},
        {"the class cannot be registered", windowed("RegisterWindowClass"), {}, 1},
        {"Program Will Now Close.",
         [] {
             QueueBoxAnswer(AnswerYes);
             RefuseDisplayModes(true);
             QueueBoxAnswer(AnswerNo);
         },
         {},
         1},
        {"no window", windowed("CreateDisplayWindow"), {}, 1},
        {"no device context", windowed("GetWindowDeviceContext"), {}, 1},
        {"no pixel format found", windowed("ChooseSurfaceFormat"), {}, 1},
        {"pixel format not set", windowed("SetSurfaceFormat"), {}, 1},
        {"no rendering context", windowed("CreateRenderContext"), {}, 1},
        {"rendering context not made current", windowed("MakeRenderContextCurrent"), {}, 1},
        {"Initialization Failed.",
         [] {
             QueueBoxAnswer(AnswerNo);
             RemoveImages();
         },
         {},
         1},
        {"a rebuild whose fallback is declined",
         [] {
             QueueBoxAnswer(AnswerNo);
             RefuseDisplayModes(true);
             QueueBoxAnswer(AnswerNo);
         },
         {f1},
         1},
        {"Escape, and the last teardown fails", windowed("DestroyDisplayWindow"), {escape}, 1},
        {"the close request, and the last teardown fails",
         windowed("UnregisterWindowClass"),
         {{3, MessageClose, 0, 0}},
         1},
        {"a rebuild's teardown fails, then Escape",
         windowed("ReleaseWindowDeviceContext"),
         {f1, escapeAfterRebuild},
         1},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSubstitute();
        ResetShellState();
        WriteBytes("img/img.bmp", TwoByTwoBitmap());
        c.arrange();
        runningScript = &c.script;
        SetPollHook(PlayScript);

        EXPECT_EQ(AppMain(nullptr, nullptr, "", 0), c.exitCode);

        SetPollHook(nullptr);
    }
}

// Frames are presented on the display window's own device context, and F1 leaves the held keys
// and the view as they were, but for its own entry.
TEST_F(FrameLoopTest, ARebuildCarriesTheProgramStateOver) {
    const std::vector<ScriptedMessage> script = {{3, MessageKeyDown, KeyF1, 0},
                                                 {7, MessageKeyDown, KeyQ, 0},
                                                 {9, MessageKeyDown, KeyEscape, 0}};
    QueueBoxAnswer(AnswerNo);
    keyDown[KeyLeft] = true;
    viewPitch = 12.5f;
    runningScript = &script;
    SetPollHook(PlayScript);
    EXPECT_EQ(AppMain(nullptr, nullptr, "", 0), 0);
    SetPollHook(nullptr);

    EXPECT_FALSE(keyDown[KeyF1]);
    EXPECT_TRUE(keyDown[KeyLeft]);
    EXPECT_TRUE(keyDown[KeyQ]);
    EXPECT_FLOAT_EQ(viewPitch, 12.5f);
    const std::vector<std::string> presented = SubstituteArguments("PresentFrame");
    EXPECT_EQ(presented, (std::vector<std::string>{"dc=1", "dc=2"}));
    EXPECT_EQ(SubstituteArguments("GetWindowDeviceContext"),
              (std::vector<std::string>{"window=1", "window=2"}));
}

} // namespace
