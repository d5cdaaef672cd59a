// The view state and the view transform.
#pragma once

extern float viewDistance; // along the eye's Z axis; negative puts the scene in front of the eye
extern float viewYaw;      // degrees about the scene's Y axis
extern float viewPitch;    // degrees about the scene's X axis

// Replaces the model-view matrix with the view transform.
void ApplyViewTransform();
