// The viewer with probes for the benchmarks: the real frame loop, core and SDL backend, linked
// unchanged. The linker routes the program's own calls of four services through the wrappers
// below (ld --wrap); each calls the real service and notes what the benchmark needs to see from
// outside: when a box was up, when F1 was taken, when a new window showed its first frame, peak
// resident memory then, and the frame rate. Lines go to standard output, flushed as written.
// Usage: korvintasel-probe [WARMUP_FRAMES MEASURED_FRAMES]; with the two counts it prints
// "fps: N" after the measured frames and ends through the quit message.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/app_main.h"
#include "platform/display_window.h"

// The mangled names of the wrapped services, as the wrap options in CMakeLists.txt name them.
extern "C" {
bool __real__Z12PresentFrameP15WsDeviceContext(DeviceContextHandle deviceContext);
bool __real__Z11PollMessageR13WindowMessage(WindowMessage& message);
int __real__Z14ShowMessageBoxP8WsWindowPKcS2_j(WindowHandle owner, const char* text,
                                                const char* caption, uint32_t flags);
bool __real__Z17OpenDisplayWindowPKciiib(const char* title, int32_t width, int32_t height,
                                          int32_t bits, bool fullscreen);
}

static long warmupFrames = 0;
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
        Report("fps: %.1f\n", static_cast<double>(measuredFrames) /
                                  (MonotonicSeconds() - measureStart));
        PostQuit(0);
    }
}

extern "C" bool __wrap__Z12PresentFrameP15WsDeviceContext(DeviceContextHandle context) {
    bool presented = __real__Z12PresentFrameP15WsDeviceContext(context);
    if (awaitingFirstFrame) {
        awaitingFirstFrame = false;
        ReportFirstFrame();
    }
    CountFrame();
    return presented;
}

extern "C" bool __wrap__Z11PollMessageR13WindowMessage(WindowMessage& message) {
    if (!__real__Z11PollMessageR13WindowMessage(message)) return false;
    // The entry is still clear before a fresh press is dispatched, and set for a repeat.
    if (message.message == MessageKeyDown && message.wParam == KeyF1 && !keyDown[KeyF1])
        rebuildAsked = MonotonicSeconds();
    return true;
}

extern "C" int __wrap__Z14ShowMessageBoxP8WsWindowPKcS2_j(WindowHandle owner, const char* text,
                                                          const char* caption, uint32_t flags) {
    double shown = MonotonicSeconds();
    int answer = __real__Z14ShowMessageBoxP8WsWindowPKcS2_j(owner, text, caption, flags);
    std::printf("box-ms %.2f %s\n", (MonotonicSeconds() - shown) * 1e3, caption);
    std::fflush(stdout);
    return answer;
}

extern "C" bool __wrap__Z17OpenDisplayWindowPKciiib(const char* title, int32_t width,
                                                     int32_t height, int32_t bits,
                                                     bool fullscreen) {
    bool opened = __real__Z17OpenDisplayWindowPKciiib(title, width, height, bits, fullscreen);
    if (opened) {
        ++opensDone;
        awaitingFirstFrame = true;
        framesInWindow = 0;
    }
    return opened;
}

int main(int argc, char** argv) {
    if (argc == 3) {
        warmupFrames = std::strtol(argv[1], nullptr, 10);
        measuredFrames = std::strtol(argv[2], nullptr, 10);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: korvintasel-probe [WARMUP_FRAMES MEASURED_FRAMES]\n");
        return 2;
    }
    return AppMain(nullptr, nullptr, "", 0);
}
