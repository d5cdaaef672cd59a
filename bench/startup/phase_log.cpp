// The phase log of the start-up benchmarks: phases and details held until the figure ends.
#include "phase_log.h"

#include <cstdio>
#include <cstring>
#include <ctime>

// The name is kept as a pointer, not copied, so its text must stay valid until EndFigure prints
// it. sharedMs is the part of ms reported through AddSharedMs.
struct PhaseEntry {
    const char* name;
    double ms;
    double sharedMs;
};

struct DetailEntry {
    const char* name;
    double ms;
};

static const char* figureName = "";
static double figureStartMs = 0.0;
static double phaseStartMs = 0.0;
static double phaseSharedMs = 0.0;
static PhaseEntry phases[16];
static int phaseCount = 0;
static DetailEntry details[8];
static int detailCount = 0;

static double ClockMs(clockid_t clock) {
    timespec now = {};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

double MonotonicMs() { return ClockMs(CLOCK_MONOTONIC); }

void ReportMainEntered() {
    std::printf("main realtime_ns %.0f\n", ClockMs(CLOCK_REALTIME) * 1e6);
    std::fflush(stdout);
}

void BeginFigure(const char* figure) {
    figureName = figure;
    phaseCount = 0;
    detailCount = 0;
    // One clock reading starts both the figure and its first phase, so the phases add up from the
    // same instant as the total.
    figureStartMs = MonotonicMs();
    phaseStartMs = figureStartMs;
    phaseSharedMs = 0.0;
}

void EndPhase(const char* name) {
    double now = MonotonicMs();
    // A phase beyond the sixteenth is dropped from the log, but the next one still starts at now,
    // so later times stay right.
    if (phaseCount < static_cast<int>(sizeof phases / sizeof phases[0]))
        phases[phaseCount++] = {name, now - phaseStartMs, phaseSharedMs};
    phaseStartMs = now;
    phaseSharedMs = 0.0;
}

// Moves both starts forward instead of keeping a correction: a phase begun at 100 with 30 left out
// counts from 130, so ending at 150 it lasts 20.
void LeaveOutOfFigure(double ms) {
    figureStartMs += ms;
    phaseStartMs += ms;
}

void AddSharedMs(double ms) { phaseSharedMs += ms; }

// Repeated calls with the same name, compared by text, add up in one entry; a ninth distinct name
// is dropped.
void AddDetailMs(const char* name, double ms) {
    for (int i = 0; i < detailCount; ++i) {
        if (std::strcmp(details[i].name, name) == 0) {
            details[i].ms += ms;
            return;
        }
    }
    if (detailCount < static_cast<int>(sizeof details / sizeof details[0]))
        details[detailCount++] = {name, ms};
}

void EndFigure() {
    // Both clocks are read before any printing, so the output costs the total nothing.
    double endMs = MonotonicMs();
    double endRealtimeNs = ClockMs(CLOCK_REALTIME) * 1e6;
    for (int i = 0; i < phaseCount; ++i)
        std::printf("phase %s %s %.3f shared %.3f\n", figureName, phases[i].name, phases[i].ms,
                    phases[i].sharedMs);
    for (int i = 0; i < detailCount; ++i)
        std::printf("detail %s %s %.3f\n", figureName, details[i].name, details[i].ms);
    std::printf("figure %s total_ms %.3f first_frame_realtime_ns %.0f\n", figureName,
                endMs - figureStartMs, endRealtimeNs);
    std::fflush(stdout);
}
