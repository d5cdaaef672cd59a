// The view state and the view transform.
#include "scene/view.h"

#include "render/gl.h"

float viewDistance = -4.0f;
float viewYaw = 0.0f;
float viewPitch = 0.0f;

void ApplyViewTransform() {
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, viewDistance);
    glRotatef(viewYaw, 0.0f, 1.0f, 0.0f);
    glRotatef(viewPitch, 1.0f, 0.0f, 0.0f);
}
