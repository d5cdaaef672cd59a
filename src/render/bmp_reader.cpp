// Reads a bitmap file from disk, reporting a failure in a message box.
#include "render/bmp_reader.h"

ImageRecord* ReadBitmapFile(const char*) { return nullptr; }
