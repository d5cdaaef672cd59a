// The fixed render state of every new rendering context, and the fog tables it shares with the
// keyboard controls.
#pragma once

#include <cstdint>

#include "render/gl.h"

// The selectable fog modes: exponential, exponential squared, linear.
extern const GLint fogModes[3];
// Advanced by the fog control; keeps its value when the window is re-created.
extern uint32_t fogModeIndex;

// The fog mode that an index selects; never reads past the three modes.
GLint FogModeForIndex(uint32_t index);

// Sets the fixed state of the current context: fog parameters (the mode at fogModeIndex),
// texturing, shading, clear values, depth test, hints, light 1, current colour, blend function.
void SetFixedRenderState();

// Loads the texture set, sets the fixed state and builds the banner's glyph lists on the current
// rendering context; false when no image of the texture set loads.
bool InitRenderState();
