// SDL backend: message boxes (ShowMessageBox) on SDL2's own boxes (zenity's on Wayland), with the
// box watch to give an X box the keyboard focus where nothing else would and the viewer's class,
// prctl so that a box does not outlive the program, and SIGTERM and SIGINT taking a shown box down.
#include "platform/sdl/sdl_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

static uint32_t MessageBoxIconFlag(uint32_t flags) {
    switch (flags & 0xF0) {
    case BoxIconExclamation:
        return SDL_MESSAGEBOX_WARNING;
    case BoxIconStop:
        return SDL_MESSAGEBOX_ERROR;
    default:
        return SDL_MESSAGEBOX_INFORMATION;
    }
}

// Every box is given the keyboard focus once it shows, as Win32 activates a new box, whatever had
// the focus before (a window of ours, another program's, or none): on a server without a window
// manager nothing else would, and a key typed then would reach the window behind the box. Every
// box also carries the display window's X class, so that a desktop groups it with the viewer.
//
// SDL shows an X11 box from a child process that it forks and then waits for; right after the
// fork, still on the program's main thread, the backend learns the child's process ID from the
// child itself, through a pipe, and watches for the window that process makes with the box's
// caption (WatchForBox). The watch's connection is made only then, while the program waits
// anyway, and the box's process never holds it. The caption is set while a box is shown.
static const char* watchedCaption = nullptr;
// How long the program waits for the child to name itself, which it does first thing.
constexpr int boxProcessWaitMs = 2000;
static int boxProcessPipe[2] = {-1, -1};

// SIGTERM and SIGINT end the viewer through SDL's quit (sdl_events.cpp), which the frame loop
// takes; while a box is up the program waits in SDL for the box's process, and that wait goes on
// across the signals. So a signal that ends the viewer also takes the box down: its process is
// killed (through a process descriptor, which cannot name another process once this one is
// reaped), and the box answers as its Escape key would. A box that would show later in the run is
// not shown: its caption and text go to standard error, and it answers so too. The viewer then
// goes on to its end as Escape at the box would have taken it, and restores what it changed.
static std::atomic<bool> quitSignalled{false};
static std::atomic<int> shownBoxProcess{-1};
static struct sigaction quitActionBeforeBoxes[2];
static const int quitSignals[2] = {SIGINT, SIGTERM};

static void KillShownBox() {
    int process = shownBoxProcess.load();
    if (process >= 0) syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0);
}

// Holds the newest box's process (SDL may try more than one way to show a box), and kills it if
// the signal has come already.
static void HoldBoxProcess(pid_t boxProcess) {
    int process = static_cast<int>(syscall(SYS_pidfd_open, boxProcess, 0));
    int before = shownBoxProcess.exchange(process);
    if (before >= 0) close(before);
    if (quitSignalled) KillShownBox();
}

static void ReleaseBoxProcess() {
    int process = shownBoxProcess.exchange(-1);
    if (process >= 0) close(process);
}

static void TakeBoxDown(int signalNumber) {
    int savedErrno = errno;
    quitSignalled = true;
    KillShownBox();
    int index = signalNumber == quitSignals[0] ? 0 : 1;
    struct sigaction own = quitActionBeforeBoxes[index];
    own.sa_handler = TakeBoxDown;
    // SDL's handler, which makes the quit, may set itself again as it runs: this one goes back in
    // front of it.
    quitActionBeforeBoxes[index].sa_handler(signalNumber);
    sigaction(signalNumber, &own, nullptr);
    errno = savedErrno;
}

void TakeBoxesDownOnQuitSignals() {
    for (int index = 0; index < 2; ++index) {
        struct sigaction before = {};
        sigaction(quitSignals[index], nullptr, &before);
        // Only a signal that SDL turns into its quit ends the viewer this way. One ignored stays
        // ignored, and one left to end the process (SDL's handlers turned off) ends the box's
        // process with it.
        if ((before.sa_flags & SA_SIGINFO) || before.sa_handler == SIG_DFL ||
            before.sa_handler == SIG_IGN)
            continue;
        quitActionBeforeBoxes[index] = before;
        struct sigaction own = before;
        own.sa_handler = TakeBoxDown;
        sigaction(quitSignals[index], &own, nullptr);
    }
}

void LeaveQuitSignalsToSdl() {
    for (int index = 0; index < 2; ++index)
        if (quitActionBeforeBoxes[index].sa_handler)
            sigaction(quitSignals[index], &quitActionBeforeBoxes[index], nullptr);
}

static void CloseBoxProcessPipe() {
    for (int& end : boxProcessPipe) {
        if (end >= 0) close(end);
        end = -1;
    }
}

// The box's process ID, as the child wrote it; 0 when it did not come.
static pid_t ReadBoxProcess() {
    close(boxProcessPipe[1]);
    boxProcessPipe[1] = -1;
    pid_t process = 0;
    pollfd written = {boxProcessPipe[0], POLLIN, 0};
    if (poll(&written, 1, boxProcessWaitMs) != 1 ||
        read(boxProcessPipe[0], &process, sizeof process) != sizeof process)
        process = 0;
    CloseBoxProcessPipe();
    return process;
}

// Runs in the program right after SDL has forked the box's child, before SDL waits for it.
static void FocusForkedBox() {
    if (!watchedCaption || boxProcessPipe[0] < 0) return;
    pid_t boxProcess = ReadBoxProcess();
    if (boxProcess <= 0) return;
    HoldBoxProcess(boxProcess);
    // The watch is an X client; on Wayland the compositor focuses the box.
    if (!quitSignalled && !videoOnWayland) WatchForBox(nullptr, watchedCaption, boxProcess);
}

// The child SDL forks for a box is asked to die with the program, so that a killed viewer leaves
// no box on the screen; one that finds the program gone already ends at once.
static pid_t boxParent = 0;

// A box's process that finds the X server gone ends, as Xlib ends it, and SDL then tries another
// way to show the box (zenity's box, for a box without an owner window) from a new process that
// opens the display by its name anew, with a new box watch beside it: both would meet whatever
// server has taken that name since (a new login's), and show the box there. So before every fork
// of a box the program looks whether the server has hung up on SDL's connection; once it has,
// the fork's child ends at once, showing nothing, no box watch is made, and the box is reported
// as one that cannot show before the program ends as Xlib ends it on a lost connection.
static bool connectionLost = false;

// Whether the X server is known to have gone: once it has, for good.
static bool ConnectionLost() {
    if (!connectionLost) connectionLost = XConnectionLost();
    return connectionLost;
}

// Before the fork of a box, the pipe the child names itself through.
static void NoteForkingProcess() {
    boxParent = getpid();
    if (!watchedCaption || ConnectionLost()) return;
    if (pipe2(boxProcessPipe, O_CLOEXEC) != 0) CloseBoxProcessPipe();
}

// Right after the fork the program only waits for the answer, so fontconfig's configuration is
// loaded meanwhile (the first box comes before any window), and the box is looked for.
static void StartWaitingForAnswer() {
    StartFontConfigurationLoad();
    FocusForkedBox();
}

// A box's child forked once the signal has come shows nothing.
static void DieWithParent() {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != boxParent) _exit(0);
    if (watchedCaption && (quitSignalled || connectionLost)) _exit(1);
    // A child that cannot name itself leaves its box unwatched, and shown all the same.
    pid_t self = getpid();
    if (boxProcessPipe[1] >= 0) {
        ssize_t written = write(boxProcessPipe[1], &self, sizeof self);
        static_cast<void>(written);
    }
    CloseBoxProcessPipe();
}

static void PrepareBoxChildren() {
    static bool registered = false;
    if (registered) return;
    registered = pthread_atfork(NoteForkingProcess, StartWaitingForAnswer, DieWithParent) == 0;
}

static int ShowFocusedBox(const SDL_MessageBoxData& box, int& pressed) {
    AwaitFontConfigurationLoad();
    PrepareBoxChildren();
    watchedCaption = box.title;
    int result = SDL_ShowMessageBox(&box, &pressed);
    watchedCaption = nullptr;
    ReleaseBoxProcess();
    return result;
}

// The answer of the button that the box's Escape key presses.
static int EscapeAnswer(const SDL_MessageBoxData& box) {
    for (int i = 0; i < box.numbuttons; ++i)
        if (box.buttons[i].flags & SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT)
            return box.buttons[i].buttonid;
    return AnswerNone;
}

static int ReportUnshownBox(const SDL_MessageBoxData& box, int answer) {
    std::fprintf(stderr, "%s: %s\n", box.title, box.message);
    return answer;
}

static int EndAtBoxOfLostConnection(const SDL_MessageBoxData& box) {
    ReportUnshownBox(box, AnswerNone);
    EndOnLostXConnection();
    return AnswerNone;
}

// As on Win32, the owner is active again once its modal box has gone.
static void ReactivateOwner(WindowHandle owner) {
    WsWindow* ownerWindow = LiveWindow(owner);
    if (!ownerWindow || !ownerWindow->sdlWindow) return;
    SDL_RaiseWindow(ownerWindow->sdlWindow);
    GiveKeyboardFocus(ownerWindow);
}

// Whether a program of that name is an executable file in a folder of PATH.
static bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (size_t start = 0; start <= folders.size();) {
        size_t end = std::min(folders.find(':', start), folders.size());
        std::string folder = folders.substr(start, end - start);
        std::string file = (folder.empty() ? std::string(".") : folder) + "/" + program;
        if (access(file.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// SDL shows a box on Wayland through zenity, and without it through X where an X display is
// named. With neither the boxes cannot show: that is said once, with what to install, and from
// then on the viewer runs as it does without any display.
static bool WaylandBoxesMissing() {
    if (!videoOnWayland || std::getenv("DISPLAY") || OnPath("zenity")) return false;
    std::fprintf(stderr, "korvintasel: boxes on Wayland need zenity: install the zenity "
                         "package\n");
    GiveUpVideo();
    return true;
}

// zenity's box, which SDL shows on Wayland, ends without a button both on its Escape key and on
// the compositor's close request, and tells the two apart in no way: that is taken as the Escape
// key's answer, as on X. SDL's own box closed without a button gives no answer.
static int ClosedBoxAnswer(const SDL_MessageBoxData& box) {
    return videoOnWayland && OnPath("zenity") ? EscapeAnswer(box) : AnswerNone;
}

// Return chooses Yes (or OK) and Escape No (or OK); zenity's box, on Wayland, is answered by its
// focused button, and Escape or a close request gives Escape's answer there. SDL's box closed
// without a button gives no answer, like one that cannot be shown. A box is shown only on the
// display video runs on: without one SDL would try other ways that report a box never shown as
// answered, so its caption and text go to standard error instead, as for a box SDL cannot show.
// So they do where that display's server has gone, before or while the box is up; the program
// then ends with 1 (SDL's connection is learnt before the first box, so that the loss can be
// told at every fork of a box).
int ShowMessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t flags) {
    const SDL_MessageBoxButtonData okButtons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
         AnswerOk, "OK"}};
    const SDL_MessageBoxButtonData yesNoButtons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, AnswerYes, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, AnswerNo, "No"}};
    bool yesNo = (flags & 0x0F) == BoxYesNo;
    WsWindow* ownerWindow = LiveWindow(owner);
    SDL_MessageBoxData box = {};
    box.flags = MessageBoxIconFlag(flags) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = ownerWindow ? ownerWindow->sdlWindow : nullptr;
    box.title = caption ? caption : "";
    box.message = text ? text : "";
    box.numbuttons = yesNo ? 2 : 1;
    box.buttons = yesNo ? yesNoButtons : okButtons;
    if (!InitVideo() || WaylandBoxesMissing()) return ReportUnshownBox(box, AnswerNone);
    if (quitSignalled) return ReportUnshownBox(box, EscapeAnswer(box));
    SdlConnection();
    if (ConnectionLost()) return EndAtBoxOfLostConnection(box);
    int pressed = -1;
    int shown = ShowFocusedBox(box, pressed);
    if (quitSignalled) return EscapeAnswer(box);
    if (ConnectionLost()) return EndAtBoxOfLostConnection(box);
    if (shown != 0) return ReportUnshownBox(box, AnswerNone);
    ReactivateOwner(owner);
    return pressed < 0 ? ClosedBoxAnswer(box) : pressed;
}
