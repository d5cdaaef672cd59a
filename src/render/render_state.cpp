// The fixed render state of every new rendering context, and the fog-mode table.
#include "render/render_state.h"

#include "render/banner_font.h"
#include "render/texture_set.h"

const GLint fogModes[3] = {GL_EXP, GL_EXP2, GL_LINEAR};
uint32_t fogModeIndex = 0;

static const GLfloat fogColor[4] = {0.5f, 0.55f, 0.6f, 1.0f};
static const GLfloat lightDiffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// The fog control lets the index reach 3 and 4; wrapping keeps every read inside the table, so a
// cycle of fog steps selects exponential squared, linear, exponential, exponential squared.
GLint FogModeForIndex(uint32_t index) { return fogModes[index % 3]; }

void SetFixedRenderState() {
    glFogi(GL_FOG_MODE, FogModeForIndex(fogModeIndex));
    glFogfv(GL_FOG_COLOR, fogColor);
    glFogf(GL_FOG_DENSITY, 0.05f);
    glHint(GL_FOG_HINT, GL_DONT_CARE);
    glFogf(GL_FOG_START, 1.0f);
    glFogf(GL_FOG_END, 5.0f);
    glEnable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glClearColor(0.0f, 0.0f, 0.0f, 0.5f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, lightDiffuse);
    glEnable(GL_LIGHT1);
    glColor4f(0.7f, 0.7f, 0.7f, 0.6f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
}

bool InitRenderState() {
    if (!LoadTextureSet()) return false;
    SetFixedRenderState();
    BuildTextFont();
    return true;
}
