// The keyboard controls of the view and of the fog, lighting and blending toggles.
#include "scene/controls.h"

#include "platform/window_state.h"
#include "render/gl.h"
#include "render/render_state.h"
#include "scene/view.h"

bool lightingOn = false;
bool lightKeyLatch = false;
bool blendingOn = false;
bool blendKeyLatch = false;
bool fogKeyLatch = false;

// Steps per idle pass, applied in double precision to the single-precision view state.
constexpr double yawStep = 0.6;
constexpr double pitchStep = 0.5;
constexpr double distanceStep = 0.3;
// Down moves the scene away only while it is no farther than this.
constexpr float downLimit = 5.0f;

static void Step(float& value, double step) {
    value = static_cast<float>(static_cast<double>(value) + step);
}

// Enables fog and moves on to the next fog mode. The index runs 1, 2, 3, 4, 1, ...; the mode for
// an index comes from the three-mode table without reading past it.
static void StepFog() {
    fogKeyLatch = true;
    glEnable(GL_FOG);
    if (fogModeIndex > 3) fogModeIndex = 0;
    fogModeIndex += 1;
    glFogi(GL_FOG_MODE, FogModeForIndex(fogModeIndex));
}

static void ToggleLighting() {
    lightKeyLatch = true;
    lightingOn = !lightingOn;
    if (lightingOn) {
        glEnable(GL_LIGHTING);
    } else {
        glDisable(GL_LIGHTING);
    }
}

// Additive blending draws everything through, so the depth test goes off with it.
static void ToggleBlending() {
    blendKeyLatch = true;
    blendingOn = !blendingOn;
    if (blendingOn) {
        glEnable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
    } else {
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
    }
}

static void ResetView() {
    viewPitch = 0.0f;
    viewYaw = 0.0f;
    viewDistance = -4.0f;
}

void ApplyControlKeys() {
    if (keyDown[KeyG] && !fogKeyLatch) StepFog();
    if (!keyDown[KeyG]) fogKeyLatch = false;
    if (keyDown[KeyF]) glDisable(GL_FOG);
    if (keyDown[KeyO]) ResetView();
    if (keyDown[KeyL] && !lightKeyLatch) ToggleLighting();
    if (!keyDown[KeyL]) lightKeyLatch = false;
    if (keyDown[KeyB] && !blendKeyLatch) ToggleBlending();
    if (!keyDown[KeyB]) blendKeyLatch = false;
    if (keyDown[KeyLeft]) Step(viewYaw, -yawStep);
    if (keyDown[KeyRight]) Step(viewYaw, yawStep);
    if (keyDown[KeyZ]) Step(viewPitch, -pitchStep);
    if (keyDown[KeyA]) Step(viewPitch, pitchStep);
    if (keyDown[KeyUp]) Step(viewDistance, distanceStep);
    if (keyDown[KeyDown] && viewDistance <= downLimit) Step(viewDistance, -distanceStep);
}
