// The phase log of the start-up benchmarks: the start-up floor and the viewer's phase probe time
// an open phase by phase in the same way and print the same lines for scripts/bench to read.
#pragma once

// A monotonic clock in milliseconds.
double MonotonicMs();

// Prints "main realtime_ns N": the wall-clock time at which main was entered, from which the
// script, knowing when it started the process, tells the loading of the program.
void ReportMainEntered();

// Starts timing one figure ("startup" or "rebuild"); its first phase begins now.
void BeginFigure(const char* figure);

// Ends the current phase under name; the next one begins now.
void EndPhase(const char* name);

// Leaves the ms that have just passed out of the figure and its running phase.
void LeaveOutOfFigure(double ms);

// Adds time spent inside a window-system or driver call that the floor makes too, to the phase
// that is running.
void AddSharedMs(double ms);

// Adds time to one of the figure's details, a part of a phase worth seeing on its own.
void AddDetailMs(const char* name, double ms);

// Prints the figure's phases, details and total, as
//   phase FIGURE NAME MS shared MS
//   detail FIGURE NAME MS
//   figure FIGURE total_ms MS first_frame_realtime_ns N
// and flushes them; nothing is printed while the figure runs, so that printing costs no phase.
void EndFigure();

// How long a window runs before the rebuild is timed: the figure starts with a window that has
// taken its first events, as the viewer's window has when F1 is pressed.
constexpr double settleMs = 300.0;
