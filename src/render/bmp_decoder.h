// Decodes a Windows bitmap file held in memory into packed 24-bit RGB rows, bottom row first.
#pragma once

#include <cstddef>
#include <cstdint>

// One decoded picture. The record and its pixel block are two separate heap blocks (malloc);
// the receiver frees the pixel block first, then the record.
struct ImageRecord {
    int32_t width;
    int32_t height;
    uint8_t* pixels; // width * height * 3 bytes: red, green, blue; rows bottom-up, unpadded
};

enum class BitmapFailure {
    None,
    UnknownFormat,   // "Unknown DIB file format."
    OutOfMemory,     // "Out of memory."
    ConversionError, // "Image file conversion error."
};

// The largest picture DecodeBitmap accepts, in pixels: width * height above it is refused as a
// conversion error before anything is allocated. 2^28 (16384 x 16384, a 768 MiB pixel block) by
// default, since above it width * height * 3 may not fit a 32-bit size_t; a program may lower it
// before it decodes, to bound the memory a single picture takes.
extern int64_t bitmapPixelLimit;

// The text of a failure's message box.
const char* BitmapFailureText(BitmapFailure failure);

// Decodes size bytes of a bitmap file. Returns the new record, or null with failure set.
ImageRecord* DecodeBitmap(const uint8_t* data, size_t size, BitmapFailure& failure);

// Frees a record from DecodeBitmap (or null): the pixel block first, then the record.
void FreeImageRecord(ImageRecord* image);
