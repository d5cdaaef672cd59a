// Real Mesa OpenGL contexts on one hidden 1024 x 768 window, for tests that need OpenGL state.
// Needs DISPLAY (the test command runs a private Xvfb).
#pragma once

using TestGlContext = void*;

// A new compatibility context (double-buffered RGBA, 16-bit depth) with fresh state; not current.
// Null when no display or context can be had.
TestGlContext CreateTestGlContext();
// Makes context current on the hidden window; null makes no context current.
bool MakeTestGlContextCurrent(TestGlContext context);
void DeleteTestGlContext(TestGlContext context);
// Presents the hidden window's back buffer.
void SwapTestGlWindow();
