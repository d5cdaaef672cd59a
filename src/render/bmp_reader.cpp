// Reads a bitmap file from disk, reporting a failure in a message box.
#include "render/bmp_reader.h"

#include <cstdio>

#include "platform/window_system.h"

namespace {

// The open-failure text holds the path in a fixed buffer; a longer path is cut so that the
// sentence around it stays whole.
constexpr size_t openFailureTextSize = 512;
constexpr int longestShownPath =
    static_cast<int>(openFailureTextSize - (sizeof "Failed to open DIB file .\n" - 1) - 1);

// The reader's failure boxes belong to the window with the keyboard focus and carry only an OK
// button: they report, they ask nothing, so no icon adds meaning.
void ReportFailure(const char* text) { ShowMessageBox(GetFocusedWindow(), text, "Error", BoxOk); }

void ReportOpenFailure(const char* path) {
    char text[openFailureTextSize];
    std::snprintf(text, sizeof text, "Failed to open DIB file %.*s.\n", longestShownPath, path);
    ReportFailure(text);
}

} // namespace

ImageRecord* ReadBitmapFile(const char* path) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!MapFileReadOnly(path, data, size)) {
        ReportOpenFailure(path);
        return nullptr;
    }
    BitmapFailure failure = BitmapFailure::None;
    ImageRecord* image = DecodeBitmap(data, size, failure);
    // A file that shrank while it was read was decoded partly from zeros, not from the file:
    // whatever came of it is dropped and the file counts as one that could not be read.
    if (!UnmapFile(data, size)) {
        FreeImageRecord(image);
        ReportOpenFailure(path);
        return nullptr;
    }
    if (!image) ReportFailure(BitmapFailureText(failure));
    return image;
}
