// Reads a bitmap file from disk, reporting a failure in a message box.
#pragma once

#include "render/bmp_decoder.h"

// Maps the file read-only and decodes it; on failure shows the failure's message box, owned by
// the focused window, and returns null. A file that shrinks while it is read fails to open.
ImageRecord* ReadBitmapFile(const char* path);
