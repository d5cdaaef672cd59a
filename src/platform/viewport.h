// The viewport and perspective projection for a client size.
#pragma once

#include <cstdint>

// Sets the viewport and the perspective projection for a client size on the current context and
// leaves the identity in the selected model-view matrix.
void ResizeViewport(int32_t width, int32_t height);
