// The viewport and perspective projection for a client size.
#include "platform/viewport.h"

#include "render/gl.h"

void ResizeViewport(int32_t width, int32_t height) {
    if (height == 0) height = 1;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The near plane is the single-precision 0.1 widened to double (0.10000000149011612, not the
    // double 0.1): the depth of every pixel drawn follows from this exact value.
    double aspect = static_cast<double>(width) / static_cast<double>(height);
    gluPerspective(45.0, aspect, static_cast<double>(0.1f), 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
