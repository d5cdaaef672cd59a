// The banner's bitmap font: glyph display lists built from "Courier New" and the text printer.
#include "render/banner_font.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/window_state.h"
#include "render/gl.h"

uint32_t fontListBase = 0;

static constexpr uint32_t firstGlyph = 32;
static constexpr uint32_t glyphCount = 96;

void BuildTextFont() {
    fontListBase = glGenLists(glyphCount);
    // Bold, struck out, 24 units high without internal leading, and an average width of 1 unit
    // rather than 0 so that the mapper does not pick a width to match the height.
    const FontRequest request = {
        -24,           // height
        1,             // width
        0,             // escapement
        0,             // orientation
        700,           // weight: bold
        false,         // italic
        false,         // underline
        true,          // strike-out
        0,             // character set: ANSI
        4,             // output precision: TrueType
        0,             // clipping precision: default
        4,             // quality: antialiased
        0,             // pitch and family: default, don't care
        "Courier New", // face
    };
    // The banner is decoration: without its font it stays blank and the viewer goes on.
    BuildFontBitmapLists(deviceContext, request, firstGlyph, glyphCount, fontListBase);
}

void DeleteTextFont() {
    // The teardown calls this after the rendering context is gone; the lists went with it.
    if (!renderContextCurrent) return;
    glDeleteLists(fontListBase, glyphCount);
}

void PrintText(const char* format, ...) {
    if (!format) return;
    // Longer text is cut at 255 characters; vsnprintf never writes past the buffer.
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    const int formatted = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (formatted < 0) return;
    // Character code c calls list fontListBase - 32 + c; unsigned arithmetic wraps consistently.
    glPushAttrib(GL_LIST_BIT);
    glListBase(fontListBase - firstGlyph);
    glCallLists(static_cast<GLsizei>(std::strlen(text)), GL_UNSIGNED_BYTE, text);
    glPopAttrib();
}
