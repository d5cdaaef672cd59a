// The scene drawn every frame.
#include "scene/scene.h"

#include "render/gl.h"

bool RenderFrame() {
    glClearColor(0.2f, 0.2f, 0.5f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return true;
}
