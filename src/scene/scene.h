// The scene drawn every frame.
#pragma once

// Clears the buffers and draws one whole frame into the back buffer; always true.
bool RenderFrame();
