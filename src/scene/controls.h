// The keyboard controls of the view and of the fog, lighting and blending toggles.
#pragma once

// Applies the held keys once: called in every idle pass, with the rendering context current.
void ApplyControlKeys();
