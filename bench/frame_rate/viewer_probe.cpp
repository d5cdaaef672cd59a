// The viewer with probes for the benchmarks: the real core and SDL backend, the program driven
// through the frame loop's own functions as AppMain drives it. The linker routes the program's
// calls of two services, and the backend's call of SDL's message box, through the wrappers below
// (ld --wrap, by their plain names); each calls the real function and notes what the benchmark
// needs to see from outside: how long a box was up, when F1 was taken, when a new window showed
// its first frame, peak resident memory then, and the frame rate. Lines go to standard output,
// flushed as written.
// Usage: korvintasel-probe [WARMUP_FRAMES MEASURED_FRAMES [no-banner]]; with the two counts it
// prints "fps: N" after the measured frames and ends through the quit message. With no-banner the
// banner's text is empty, so that the banner's share of a frame shows: the banner's line still
// sets its raster position and state, and the program's one call of glCallLists, which prints
// the text, is routed through a wrapper that calls the glyph lists of no characters.
#include <GL/gl.h>
#include <SDL.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/app_main.h"
#include "platform/display_window.h"
#include "platform/window_state.h"

// The real services and their wrappers, typed after the services so that they follow their
// signatures.
extern "C" decltype(PresentFrame) __real_PresentFrame;
extern "C" decltype(PresentFrame) __wrap_PresentFrame;
extern "C" decltype(PollMessage) __real_PollMessage;
extern "C" decltype(PollMessage) __wrap_PollMessage;
extern "C" decltype(SDL_ShowMessageBox) __real_SDL_ShowMessageBox;
extern "C" decltype(SDL_ShowMessageBox) __wrap_SDL_ShowMessageBox;
extern "C" decltype(glCallLists) __real_glCallLists;
extern "C" decltype(glCallLists) __wrap_glCallLists;

static long warmupFrames = 0;
static bool bannerShown = true;
static long measuredFrames = 0;
static long framesPresented = 0;
static double measureStart = 0.0;
static int opensDone = 0;
static bool awaitingFirstFrame = false;
// Frames presented since the current window opened.
static long framesInWindow = 0;
// Where memory is taken a second time: once the new context has drawn its steady frames, which
// build the driver's lazily made state (shader variants, the glyph cache) on top of the open.
static const long settledFrame = 100;
// Monotonic time at which the last fresh F1 press (not an auto-repeat) was taken.
static double rebuildAsked = 0.0;
// Whether the current pass of the frame loop took a message.
static bool messageTaken = false;

static double ClockSeconds(clockid_t clock) {
    timespec now = {};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

static double MonotonicSeconds() { return ClockSeconds(CLOCK_MONOTONIC); }

// A "Name:  N kB" field of /proc/self/status, in KiB; -1 when it cannot be read.
static long ProcessStatusKib(const char* name) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long value = -1;
    size_t nameLength = std::strlen(name);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, name, nameLength) == 0 && line[nameLength] == ':')
            value = std::strtol(line + nameLength + 1, nullptr, 10);
    std::fclose(status);
    return value;
}

static void Report(const char* format, double value) {
    std::printf(format, value);
    std::fflush(stdout);
}

// Peak and current resident memory, and the heap blocks in use, which tell growth of the heap
// from that of other mappings.
static void ReportMemory() {
    std::printf(" vmhwm_kib %ld vmrss_kib %ld heap_kib %zu\n", ProcessStatusKib("VmHWM"),
                ProcessStatusKib("VmRSS"), mallinfo2().uordblks / 1024);
}

// The first frame of a new window: its wall-clock time lets the script measure start-up from the
// process start.
static void ReportFirstFrame() {
    std::printf("first-frame %d realtime_ns %.0f", opensDone, ClockSeconds(CLOCK_REALTIME) * 1e9);
    ReportMemory();
    if (rebuildAsked > 0.0) {
        std::printf("rebuild_ms %.2f\n", (MonotonicSeconds() - rebuildAsked) * 1e3);
        rebuildAsked = 0.0;
    }
    std::fflush(stdout);
}

static void CountFrame() {
    ++framesPresented;
    if (++framesInWindow == settledFrame) {
        std::printf("settled %d", opensDone);
        ReportMemory();
        std::fflush(stdout);
    }
    if (measuredFrames == 0) return;
    if (framesPresented == warmupFrames) measureStart = MonotonicSeconds();
    if (framesPresented == warmupFrames + measuredFrames) {
        Report("fps: %.1f\n",
               static_cast<double>(measuredFrames) / (MonotonicSeconds() - measureStart));
        PostQuit(0);
    }
}

bool __wrap_PresentFrame(DeviceContextHandle context) {
    bool presented = __real_PresentFrame(context);
    if (awaitingFirstFrame) {
        awaitingFirstFrame = false;
        ReportFirstFrame();
    }
    CountFrame();
    return presented;
}

bool __wrap_PollMessage(WindowMessage& message) {
    if (!__real_PollMessage(message)) return false;
    messageTaken = true;
    // The entry is still clear before a fresh press is dispatched, and set for a repeat.
    if (message.message == MessageKeyDown && message.wParam == KeyF1 && !keyDown[KeyF1])
        rebuildAsked = MonotonicSeconds();
    return true;
}

// The time a box is up is SDL's box call alone: what the service does around it, such as the
// window system's start before the program's first box, counts as the program's own time.
int __wrap_SDL_ShowMessageBox(const SDL_MessageBoxData* box, int* pressed) {
    double shown = MonotonicSeconds();
    int result = __real_SDL_ShowMessageBox(box, pressed);
    std::printf("box-ms %.2f %s\n", (MonotonicSeconds() - shown) * 1e3, box->title);
    std::fflush(stdout);
    return result;
}

void GLAPIENTRY __wrap_glCallLists(GLsizei count, GLenum type, const GLvoid* lists) {
    __real_glCallLists(bannerShown ? count : 0, type, lists);
}

// A window has opened: its frames count from here, and its first one is reported.
static void NoteWindowOpened() {
    ++opensDone;
    awaitingFirstFrame = true;
    framesInWindow = 0;
}

// AppMain's start and frame loop, noting each window the program opens: the first where it is
// opened, each F1 rebuild after the pass that made it. A pass that takes no message draws and
// then applies F1, which rebuilds the window while F1 is held.
static int RunProbedProgram() {
    if (!AskFullscreen()) fullscreenMode = false;
    if (!OpenProgramWindow()) return 0;
    NoteWindowOpened();
    bool done = false;
    int exitCode = 0;
    while (!done) {
        bool rebuilding = keyDown[KeyF1];
        messageTaken = false;
        if (!RunLoopPass(done, exitCode)) return 0;
        if (rebuilding && !messageTaken) NoteWindowOpened();
    }
    CloseDisplayWindow();
    return exitCode;
}

int main(int argc, char** argv) {
    bool noBanner = argc == 4 && std::strcmp(argv[3], "no-banner") == 0;
    if (argc == 3 || noBanner) {
        warmupFrames = std::strtol(argv[1], nullptr, 10);
        measuredFrames = std::strtol(argv[2], nullptr, 10);
        bannerShown = !noBanner;
    } else if (argc != 1) {
        std::fprintf(stderr,
                     "usage: korvintasel-probe [WARMUP_FRAMES MEASURED_FRAMES [no-banner]]\n");
        return 2;
    }
    return RunProbedProgram();
}
