// The fixed render state of every new rendering context.
#include "render/render_state.h"

const GLint fogModes[3] = {GL_EXP, GL_EXP2, GL_LINEAR};
uint32_t fogModeIndex = 0;

GLint FogModeForIndex(uint32_t index) { return fogModes[index % 3]; }

bool InitRenderState() { return true; }
