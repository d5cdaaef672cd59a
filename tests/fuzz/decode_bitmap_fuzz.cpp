// libFuzzer entry point: DecodeBitmap on arbitrary bytes must never read or write out of bounds,
// and what it returns must be a whole record or a stated failure.
#include <cstdlib>

#include "render/bmp_decoder.h"

// Pictures of up to a million pixels: every path of the decoder is reached as well as with the
// viewer's limit, and no run spends its time clearing hundreds of megabytes that a few bytes of
// run-length codes can ask for.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    bitmapPixelLimit = 1 << 20;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BitmapFailure failure = BitmapFailure::None;
    ImageRecord* image = DecodeBitmap(data, size, failure);
    if (image) {
        if (failure != BitmapFailure::None || image->width <= 0 || image->height <= 0 ||
            !image->pixels)
            std::abort();
        // Read the block's first and last byte so that a short block shows as a heap overflow.
        size_t last = size_t(image->width) * size_t(image->height) * 3 - 1;
        volatile uint8_t ends = static_cast<uint8_t>(image->pixels[0] ^ image->pixels[last]);
        (void)ends;
    } else if (failure == BitmapFailure::None) {
        std::abort();
    }
    FreeImageRecord(image);
    return 0;
}
