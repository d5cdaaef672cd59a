// The scene drawn every frame: ground quad, posts, top panel, hanging triangles, pyramid, and the
// axle with its two rotors spinning about the scene's Z axis.
#pragma once

// Degrees the axle and rotors are turned about the scene's Z axis; kept in [0, 360).
extern float spinAngle;

// Clears the buffers and draws one whole frame into the back buffer; always true.
bool RenderFrame();
// Draws the banner line and the scene under the view transform, then advances the spin.
void DrawScene();
// Draws a box from the current origin to (width, height, depth) in one GL_QUADS pair, the bound
// texture once on each face, in the current colour.
void DrawTexturedBox(float width, float depth, float height);
