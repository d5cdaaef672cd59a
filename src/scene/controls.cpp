// The keyboard controls of the view and of the fog, lighting and blending toggles.
#include "scene/controls.h"

void ApplyControlKeys() {}
