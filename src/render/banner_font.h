// The banner's bitmap font: 96 glyph display lists for the character codes 32 to 127.
#pragma once

#include <cstdint>

// The first of the 96 glyph lists of the current rendering context.
extern uint32_t fontListBase;

// Builds the glyph lists from the "Courier New" face on deviceContext; the context must be current.
void BuildTextFont();
// Deletes the glyph lists; does nothing while no rendering context is current.
void DeleteTextFont();
// Formats a line (printf-style, cut at 255 characters) and draws it at the raster position.
void PrintText(const char* format, ...);
