// Decodes a Windows bitmap file held in memory.
#include "render/bmp_decoder.h"

#include <cstdlib>

const char* BitmapFailureText(BitmapFailure failure) {
    switch (failure) {
    case BitmapFailure::UnknownFormat: return "Unknown DIB file format.";
    case BitmapFailure::OutOfMemory: return "Out of memory.";
    case BitmapFailure::ConversionError: return "Image file conversion error.";
    case BitmapFailure::None: break;
    }
    return "";
}

ImageRecord* DecodeBitmap(const uint8_t*, size_t, BitmapFailure& failure) {
    failure = BitmapFailure::ConversionError;
    return nullptr;
}

void FreeImageRecord(ImageRecord* image) {
    if (!image) return;
    std::free(image->pixels);
    std::free(image);
}
