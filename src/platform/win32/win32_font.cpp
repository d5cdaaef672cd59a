// Win32 backend: the bitmap font on GDI and wglUseFontBitmapsA.
#include "platform/win32/win32_backend.h"

// The glyph lists do not refer to the GDI font once they are built, so the font is released at
// once: the stock system font takes its place in the device context, then it is deleted.
bool BuildFontBitmapLists(DeviceContextHandle deviceContext, const FontRequest& font,
                          uint32_t firstChar, uint32_t count, uint32_t listBase) {
    HDC context = ToDeviceContext(deviceContext);
    HFONT platformFont =
        CreateFontA(font.height, font.width, font.escapement, font.orientation, font.weight,
                    font.italic, font.underline, font.strikeOut, font.charset, font.outputPrecision,
                    font.clipPrecision, font.quality, font.pitchAndFamily, font.faceName);
    if (!platformFont) return false;
    SelectObject(context, platformFont);
    bool built = wglUseFontBitmapsA(context, firstChar, count, listBase) != FALSE;
    SelectObject(context, GetStockObject(SYSTEM_FONT));
    DeleteObject(platformFont);
    return built;
}
