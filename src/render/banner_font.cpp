// The banner's bitmap font.
#include "render/banner_font.h"

uint32_t fontListBase = 0;

void BuildTextFont() {}

void DeleteTextFont() {}

void PrintText(const char*, ...) {}
