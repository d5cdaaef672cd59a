// The keyboard controls of the view and of the fog, lighting and blending toggles.
#pragma once

// The toggles as the last press asked for them, and the latches that make a held key act once.
// They keep their values when the window is re-created.
extern bool lightingOn;
extern bool lightKeyLatch;
extern bool blendingOn;
extern bool blendKeyLatch;
extern bool fogKeyLatch;

// Applies the held keys once: called in every idle pass, with the rendering context current.
// Makes no OpenGL call unless F is held or a G, L or B press acts.
void ApplyControlKeys();
